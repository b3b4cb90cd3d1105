#pragma once

// The part of a frame that a stream (a TCP link, a serial port) did not take at once.
// A frame goes out whole or not at all: while one is under way, newer ones are dropped.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes what the descriptor takes of the parts, in order, without waiting: the bytes
// taken, 0 when it takes none just now, -1 when it failed (errno tells why).
typedef long (*WriteSomeFn)(int fd, const iovec* parts, size_t count);

class COutbox {
 public:
  bool Empty() const { return m_sent >= m_bytes.size(); }
  // Starts a frame of these parts, which must find the outbox empty; false when the
  // write failed.
  bool Put(int fd, WriteSomeFn write, const iovec* parts, size_t count);
  // Writes more of the frame under way; false when the write failed.
  bool Flush(int fd, WriteSomeFn write);
  void Clear();
  // Every byte written so far, over all frames.
  uint64_t Written() const { return m_written; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_sent = 0;
  uint64_t m_written = 0;
};
