#include "util/timer.h"

#include "util/timeutils.h"

CTimer::CTimer(volatile bool* stop) : m_lastTick(0), m_intervalUs(-1), m_stopFlag(stop) {}

void CTimer::SetInterval(int64_t usecs) {
  m_intervalUs = usecs;
  m_lastTick = GetTimeUs();
}

void CTimer::Reset() {
  m_lastTick = GetTimeUs();
}

void CTimer::Wait() {
  const int64_t now = GetTimeUs();
  int64_t sleep;
  // A caller far behind skips whole intervals; one less than two intervals late keeps
  // its tick and runs without sleeping until the schedule is met again.
  do {
    m_lastTick += m_intervalUs;
    sleep = m_lastTick - now;
  } while (sleep <= -2 * m_intervalUs);

  // Only a clock set back puts the tick this far ahead.
  if (sleep > 2 * m_intervalUs) {
    Reset();
    sleep = 2 * m_intervalUs;
  }

  USleep(sleep, m_stopFlag);
}
