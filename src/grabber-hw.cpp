/*
 * Wraps the system calls that read receiver files and map physical memory, turning their failures
 * into null or a negative value.
 */
#include "grabber-hw.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

FILE* OpenReceiverFile(const char* path) {
  return fopen(path, "r");
}

int ReadReceiverFile(const char* path, char* buffer, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  ssize_t n;
  // A signal may interrupt the read before it delivers a byte; that is no failure, so it is tried
  // again.
  do
    n = read(fd, buffer, size - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0)
    return -1;
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int OpenPhysicalMemory() {
  return open("/dev/mem", O_RDWR | O_SYNC);
}

void ClosePhysicalMemory(int fd) {
  close(fd);
}

uint8_t* MapPhysical(int fd, int64_t address, uint64_t length, bool writable) {
  // Where size_t has 32 bits, the cast below would cut a longer length to its low bits and map too
  // little.
  if (length == 0 || length > SIZE_MAX)
    return nullptr;
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* map = mmap(nullptr, static_cast<size_t>(length), protection, MAP_SHARED, fd,
                   static_cast<off_t>(address));
  return map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
}

void UnmapPhysical(uint8_t* map, uint64_t length) {
  munmap(map, static_cast<size_t>(length));
}
