#include "util/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1)
      continue;
    // The lowest free descriptor: this one, since those below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd)
      close(opened);
  }
}

void ClearScreen() {
  if (!isatty(STDOUT_FILENO))
    return;
  // Cursor home, then erase the screen: what every terminal a receiver is reached
  // through (serial console, telnet, ssh) understands.
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}
