#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return nullptr;
}

std::string NotAFile(mode_t mode) {
  const char* kind = Kind(mode);
  return kind ? std::string("is ") + kind + ", not a file" : "is not a regular file";
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, std::string& problem) {
  // Asked first, so that a FIFO is named as such rather than failing to open.
  struct stat before;
  if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    problem = NotAFile(before.st_mode);
    return -2;
  }
  // O_NONBLOCK: what turned into a FIFO since is refused below, not waited for.
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    problem = known ? NotAFile(status.st_mode) : std::strerror(errno);
    close(fd);
    return known ? -2 : -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadAndClose(int fd, size_t limit, std::string& text, std::string& problem) {
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      problem = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > limit) {
      problem = "too large";
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

bool AppendWhole(int fd, const std::string& data, std::string& problem) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      problem = std::strerror(n < 0 ? errno : ENOSPC);
      break;
    }
  }
  if (done == data.size())
    return true;
  if (done > 0) {
    // Asked only now, not before every line: appending left the offset just past the
    // part that went out.
    const off_t end = lseek(fd, 0, SEEK_CUR) - static_cast<off_t>(done);
    if (end >= 0 && ftruncate(fd, end) != 0)
      problem += "; the cut-off part could not be taken back";
  }
  return false;
}
