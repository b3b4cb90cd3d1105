#pragma once

#include <cstdint>

// Ticks at a fixed interval; Wait() sleeps the caller until the next tick and catches
// up when the caller has fallen behind.
class CTimer {
 public:
  explicit CTimer(volatile bool* stop);

  void SetInterval(int64_t usecs);
  void Reset();
  virtual void Wait();

  int64_t m_lastTick;
  int64_t m_intervalUs;
  volatile bool* m_stopFlag;
};
