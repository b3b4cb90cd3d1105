#include "cause-log.h"

#include "log.h"

bool CCauseLog::Report(const std::string& cause, const std::string& detail, int64_t nowUs) {
  auto found = m_causes.find(cause);
  if (found != m_causes.end() && nowUs - found->second.lastUs < kQuietUs) {
    found->second.unsaid++;
    return false;
  }
  _Cause& c = m_causes[cause];
  std::string line = m_prefix + detail;
  if (c.unsaid)
    line += " (and " + std::to_string(c.unsaid) + " more like it in the last minute)";
  c.lastUs = nowUs;
  c.unsaid = 0;
  Log(line);
  return true;
}
