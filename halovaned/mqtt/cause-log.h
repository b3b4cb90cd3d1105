#pragma once

// Logs trouble once per cause: the first time at once, then at most once a minute
// with how many more came, so that a flood of bad payloads is a line, not a flood.

#include <cstdint>
#include <map>
#include <string>

class CCauseLog {
 public:
  static constexpr int64_t kQuietUs = 60 * 1000000LL;

  explicit CCauseLog(const std::string& prefix) : m_prefix(prefix) {}
  // True when it logged.
  bool Report(const std::string& cause, const std::string& detail, int64_t nowUs);

 private:
  struct _Cause {
    int64_t lastUs = 0;
    uint64_t unsaid = 0;
  };
  std::string m_prefix;
  std::map<std::string, _Cause> m_causes;
};
