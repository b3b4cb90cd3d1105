#include "streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

bool OpenStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor is taken, and the lower ones are open by now.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
      return false;
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return true;
}
