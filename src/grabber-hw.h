#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Every touch of the receiver's files and of physical memory goes through these.

// Opens a file under /proc for reading; null on failure, with errno set.
FILE* OpenReceiverFile(const char* path);
// The start of a file under /proc, at most size - 1 bytes and a closing NUL, in three
// calls (open, read, close) where a stream takes five. The bytes read, or -1.
int ReadReceiverFile(const char* path, char* buffer, size_t size);

// Opens /dev/mem read-write with synchronous access; negative on failure.
int OpenPhysicalMemory();
void ClosePhysicalMemory(int fd);

// Maps `length` bytes of physical memory at `address`, shared; null on failure,
// including a length this system cannot map at all.
uint8_t* MapPhysical(int fd, int64_t address, uint64_t length, bool writable);
void UnmapPhysical(uint8_t* map, uint64_t length);
