#include "outbox.h"

#include <algorithm>
#include <cstring>

bool COutbox::Put(int fd, WriteSomeFn write, const iovec* parts, size_t count) {
  // Straight from the caller's parts, in one write: only what the descriptor leaves is
  // kept, and the descriptor is full once it leaves some.
  const long n = write(fd, parts, count);
  if (n < 0) {
    Clear();
    return false;
  }
  Clear();
  size_t taken = static_cast<size_t>(n);
  for (size_t i = 0; i < count; i++) {
    const size_t skip = std::min(taken, parts[i].iov_len), left = parts[i].iov_len - skip;
    taken -= skip;
    if (left == 0)
      continue;
    const size_t kept = m_bytes.size();
    m_bytes.resize(kept + left);
    std::memcpy(m_bytes.data() + kept, static_cast<const uint8_t*>(parts[i].iov_base) + skip, left);
  }
  return true;
}

bool COutbox::Flush(int fd, WriteSomeFn write) {
  while (!Empty()) {
    const iovec rest = {m_bytes.data() + m_sent, m_bytes.size() - m_sent};
    const long n = write(fd, &rest, 1);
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
