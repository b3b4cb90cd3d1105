#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

bool ReadPrivateFile(const std::string& path, size_t limit, std::string& text,
                     std::string& problem) {
  const int fd = OpenRegularFile(path, O_RDONLY, problem);
  if (fd < 0) {
    if (fd == -1)
      problem = "cannot be read: " + problem;
    return false;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
    close(fd);
    return false;
  }
  if (status.st_mode & (S_IROTH | S_IWOTH)) {
    problem = std::string("may be ") + (status.st_mode & S_IROTH ? "read" : "changed") +
              " by anyone; refused (chmod o-rwx " + path + ")";
    close(fd);
    return false;
  }
  text.clear();
  return ReadAndClose(fd, limit, text, problem);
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

namespace {

// A new file beside `path` that nobody else holds: O_EXCL refuses a name that exists,
// a link among them, so nothing planted there is written through.
int CreateBeside(const std::string& path, mode_t mode, std::string& temp, std::string& problem) {
  for (int attempt = 0; attempt < 16; attempt++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%ld.%d.new", static_cast<long>(getpid()), attempt);
    temp = path + suffix;
    const int fd =
        open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd >= 0)
      return fd;
    if (errno != EEXIST)
      break;
  }
  problem = std::strerror(errno);
  return -1;
}

bool WriteAll(int fd, const std::string& data, std::string& problem) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      problem = n < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The renames themselves reach the disk with their folder.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// `path`.bak becomes what `path` is now: a second name for the same file, made under a
// name of its own and renamed, so a link planted as the backup is replaced, not followed.
bool KeepBackup(const std::string& path, std::string& problem) {
  for (int attempt = 0; attempt < 16; attempt++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%ld.%d.bak", static_cast<long>(getpid()), attempt);
    const std::string temp = path + suffix;
    if (link(path.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST)
        continue;
      if (errno == ENOENT)
        return true;  // nothing to keep
      problem = std::string("the backup: ") + std::strerror(errno);
      return false;
    }
    if (rename(temp.c_str(), (path + ".bak").c_str()) != 0) {
      problem = std::string("the backup: ") + std::strerror(errno);
      unlink(temp.c_str());
      return false;
    }
    return true;
  }
  problem = "the backup: no free name beside the file";
  return false;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& data, mode_t mode, bool backup,
                 std::string& problem) {
  std::string temp;
  const int fd = CreateBeside(path, mode, temp, problem);
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, data, problem);
  // The mode asked for, whatever the umask took from it.
  if (ok && (fchmod(fd, mode & 0777) != 0 || fsync(fd) != 0)) {
    problem = std::strerror(errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    problem = std::strerror(errno);
    ok = false;
  }
  ok = ok && (!backup || KeepBackup(path, problem));
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    problem = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}
