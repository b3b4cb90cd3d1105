#include "backoff.h"

#include <algorithm>

int CBackoff::Next(bool hadLink) {
  if (hadLink)
    m_nextMs = kFirstMs;
  const int wait = m_nextMs;
  m_nextMs = std::min(m_nextMs * 2, kLastMs);
  return wait;
}
