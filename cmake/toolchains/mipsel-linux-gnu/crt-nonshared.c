// What an old C library's libc_nonshared.a gave every program: stat, fstat and lstat
// as small wrappers round the versioned entries. glibc 2.33 made them library calls of
// a new version that a box lacks. Linked as an archive, so a module gets only those it
// calls; hidden, so each keeps its own.
#define _LARGEFILE64_SOURCE 1
#include <sys/stat.h>

// The layout of struct stat64 on o32 MIPS.
#define RECEIVER_STAT_VER 3

int __xstat64(int version, const char* path, struct stat64* buffer);
int __fxstat64(int version, int fd, struct stat64* buffer);
int __lxstat64(int version, const char* path, struct stat64* buffer);
__asm__(".symver __xstat64,__xstat64@GLIBC_2.2");
__asm__(".symver __fxstat64,__fxstat64@GLIBC_2.2");
__asm__(".symver __lxstat64,__lxstat64@GLIBC_2.2");

__attribute__((visibility("hidden"))) int stat64(const char* path, struct stat64* buffer) {
  return __xstat64(RECEIVER_STAT_VER, path, buffer);
}

__attribute__((visibility("hidden"))) int fstat64(int fd, struct stat64* buffer) {
  return __fxstat64(RECEIVER_STAT_VER, fd, buffer);
}

__attribute__((visibility("hidden"))) int lstat64(const char* path, struct stat64* buffer) {
  return __lxstat64(RECEIVER_STAT_VER, path, buffer);
}

// glibc 2.25's getrandom, which the receiver's libmosquitto calls (for the random client
// ids of MQTT 3.1 alone, which halovaned never speaks): the system call itself.
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("hidden"))) ssize_t getrandom(void* buffer, size_t length,
                                                        unsigned int flags) {
  return syscall(SYS_getrandom, buffer, length, flags);
}
