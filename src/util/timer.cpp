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
  m_lastTick += m_intervalUs;
  int64_t sleep = m_lastTick - now;
  // A caller far behind skips whole intervals, all in one step however far the clock
  // jumped: the tick ends less than two intervals in the past. One less than two
  // intervals late keeps its tick and runs without sleeping until the schedule is met.
  if (sleep <= -2 * m_intervalUs) {
    const int64_t skipped = (-2 * m_intervalUs - sleep) / m_intervalUs + 1;
    m_lastTick += skipped * m_intervalUs;
    sleep += skipped * m_intervalUs;
  }

  // Only a clock set back puts the tick this far ahead.
  if (sleep > 2 * m_intervalUs) {
    Reset();
    sleep = 2 * m_intervalUs;
  }

  USleep(sleep, m_stopFlag);
}
