#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "util/timeutils.h"

// A simulated clock in place of the real one for the lifetime of the object: sleeps
// are recorded and move the clock on by exactly their length.
class CFakeClock {
 public:
  explicit CFakeClock(int64_t start) {
    s_now = start;
    s_sleeps.clear();
    s_onSleep = nullptr;
    SetTimeSource({Now, Sleep});
  }
  ~CFakeClock() { RestoreTimeSource(); }

  void Advance(int64_t usecs) { s_now += usecs; }
  const std::vector<int64_t>& Sleeps() const { return s_sleeps; }
  // Called after each sleep, with its index.
  void OnSleep(std::function<void(size_t)> hook) { s_onSleep = std::move(hook); }

 private:
  static int64_t Now() { return s_now; }
  static void Sleep(int64_t usecs) {
    s_sleeps.push_back(usecs);
    s_now += usecs;
    if (s_onSleep)
      s_onSleep(s_sleeps.size() - 1);
  }

  static inline int64_t s_now = 0;
  static inline std::vector<int64_t> s_sleeps;
  static inline std::function<void(size_t)> s_onSleep;
};
