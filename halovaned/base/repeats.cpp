#include "repeats.h"

namespace {

std::string CountLine(long count, const std::string& last) {
  return std::to_string(count) + (count == 1 ? " more line" : " more lines") +
         " like this in the last minute, the last: " + last;
}

}  // namespace

bool CRepeats::Take(const std::string& cause, const std::string& text, int64_t nowUs) {
  auto found = m_causes.find(cause);
  if (found != m_causes.end() && nowUs < found->second.endUs) {
    found->second.count++;
    found->second.last = text;
    return false;
  }
  if (found == m_causes.end() && m_causes.size() >= kMaxCauses) {
    // Kept out of the map: the first of them says what it is, the rest are counted.
    const bool first = m_overflow.endUs <= nowUs && m_overflow.count == 0;
    if (first) {
      m_overflow.endUs = nowUs + kWindowUs;
      return true;
    }
    m_overflow.count++;
    m_overflow.last = text;
    return false;
  }
  _Cause& c = m_causes[cause];
  c.endUs = nowUs + kWindowUs;
  c.count = 0;
  c.last.clear();
  return true;
}

int64_t CRepeats::Due(int64_t nowUs, std::vector<std::string>& lines) {
  int64_t next = -1;
  for (auto it = m_causes.begin(); it != m_causes.end();) {
    _Cause& c = it->second;
    if (nowUs < c.endUs) {
      next = next < 0 || c.endUs < next ? c.endUs : next;
      ++it;
      continue;
    }
    if (c.count > 0)
      lines.push_back(CountLine(c.count, c.last));
    it = m_causes.erase(it);
  }
  if (m_overflow.count > 0 || m_overflow.endUs > 0) {
    if (nowUs >= m_overflow.endUs) {
      if (m_overflow.count > 0)
        lines.push_back(CountLine(m_overflow.count, m_overflow.last));
      m_overflow = _Cause();
    } else {
      next = next < 0 || m_overflow.endUs < next ? m_overflow.endUs : next;
    }
  }
  return next;
}
