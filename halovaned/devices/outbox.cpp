#include "outbox.h"

#include <algorithm>
#include <climits>

bool COutbox::Put(int fd, WriteSomeFn write, const std::vector<iovec>& parts) {
  // Straight from the caller's parts: only what the descriptor leaves is kept.
  m_parts.assign(parts.begin(), parts.end());
  size_t first = 0;
  while (first < m_parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(m_parts.size() - first, IOV_MAX));
    long n = write(fd, m_parts.data() + first, count);
    if (n < 0) {
      Clear();
      return false;
    }
    if (n == 0)
      break;
    for (; first < m_parts.size() && static_cast<size_t>(n) >= m_parts[first].iov_len; first++)
      n -= static_cast<long>(m_parts[first].iov_len);
    if (first < m_parts.size()) {
      m_parts[first].iov_base = static_cast<uint8_t*>(m_parts[first].iov_base) + n;
      m_parts[first].iov_len -= static_cast<size_t>(n);
    }
  }
  m_bytes.clear();
  for (; first < m_parts.size(); first++) {
    const uint8_t* part = static_cast<const uint8_t*>(m_parts[first].iov_base);
    m_bytes.insert(m_bytes.end(), part, part + m_parts[first].iov_len);
  }
  m_sent = 0;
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
