// Points a program at a simulated receiver: opens of the receiver's own paths go into the
// folder that SIM_RECEIVER_ROOT names; every other path, and every path while the
// variable is unset or empty, opens as it is.
//
// Built without large-file renaming, so that open and open64 (fopen and fopen64) are
// separate symbols here: a 32-bit program built with 64-bit file offsets calls the
// *64 names.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>

namespace {

bool IsReceiverPath(const char* path) {
  return strcmp(path, "/proc/fb") == 0 || strcmp(path, "/proc/cpuinfo") == 0 ||
         strcmp(path, "/dev/mem") == 0 || strncmp(path, "/proc/stb/", 10) == 0;
}

// The path to open, in `buffer` when redirected; null (errno set) when too long.
const char* Redirect(const char* path, char* buffer, size_t size) {
  const char* root = getenv("SIM_RECEIVER_ROOT");
  if (!path || !root || !*root || !IsReceiverPath(path))
    return path;
  const int length = snprintf(buffer, size, "%s%s", root, path);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return buffer;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool NeedsMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

using OpenFunction = int (*)(const char*, int, ...);
using FopenFunction = FILE* (*)(const char*, const char*);

int OpenVia(OpenFunction next, const char* path, int flags, mode_t mode) {
  char buffer[PATH_MAX];
  const char* target = Redirect(path, buffer, sizeof buffer);
  if (!target || !next) {
    if (!next)
      errno = ENOSYS;
    return -1;
  }
  return next(target, flags, mode);
}

FILE* FopenVia(FopenFunction next, const char* path, const char* mode) {
  char buffer[PATH_MAX];
  const char* target = Redirect(path, buffer, sizeof buffer);
  if (!target || !next) {
    if (!next)
      errno = ENOSYS;
    return nullptr;
  }
  return next(target, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const OpenFunction next = Next<OpenFunction>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenVia(next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const OpenFunction next = Next<OpenFunction>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = NeedsMode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenVia(next, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  static const FopenFunction next = Next<FopenFunction>("fopen");
  return FopenVia(next, path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static const FopenFunction next = Next<FopenFunction>("fopen64");
  return FopenVia(next, path, mode);
}

}  // extern "C"
