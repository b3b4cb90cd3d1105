#pragma once

// Lines that come many times over are counted rather than logged: the first of a cause
// goes out, the ones after it within a minute only add to a count, told in one line
// when the minute is over. Bounded: a flood of causes at once shares one count.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CRepeats {
 public:
  static constexpr int64_t kWindowUs = 60 * 1000000LL;
  static constexpr size_t kMaxCauses = 256;

  // True when a line of `cause` at `nowUs` is to be logged; `text` is kept for the count.
  bool Take(const std::string& cause, const std::string& text, int64_t nowUs);
  // The counts whose minute is over, as lines; the time the next one falls due, or -1.
  int64_t Due(int64_t nowUs, std::vector<std::string>& lines);

 private:
  struct _Cause {
    int64_t endUs = 0;  // the minute's end
    long count = 0;     // lines not logged in it
    std::string last;   // the last of them
  };

  std::map<std::string, _Cause> m_causes;
  _Cause m_overflow;  // the causes beyond kMaxCauses
};
