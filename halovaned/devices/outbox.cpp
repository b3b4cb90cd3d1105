#include "outbox.h"

bool COutbox::Put(int fd, WriteSomeFn write, const uint8_t* data, size_t size) {
  // Straight from the caller's bytes: only what the descriptor leaves is kept.
  size_t sent = 0;
  while (sent < size) {
    const long n = write(fd, data + sent, size - sent);
    if (n < 0) {
      Clear();
      return false;
    }
    if (n == 0)
      break;
    sent += static_cast<size_t>(n);
  }
  m_bytes.assign(data + sent, data + size);
  m_sent = 0;
  return true;
}

bool COutbox::Flush(int fd, WriteSomeFn write) {
  while (!Empty()) {
    const long n = write(fd, m_bytes.data() + m_sent, m_bytes.size() - m_sent);
    if (n < 0) {
      Clear();
      return false;
    }
    if (n == 0)
      break;
    m_sent += static_cast<size_t>(n);
    m_written += static_cast<uint64_t>(n);
  }
  return true;
}

void COutbox::Clear() {
  m_bytes.clear();
  m_sent = 0;
}
