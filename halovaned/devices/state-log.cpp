/*
 * Logs a change of state at once while changes are rare, and only counts them when a state keeps
 * coming back. Change starts the counting; Service tells the count each minute and ends it after a
 * minute without changes, so it has to be called with times of the same clock.
 */
#include "state-log.h"

#include "clock.h"
#include "log.h"

CStateLog::CStateLog(const std::string& device, int64_t (*clock)(), void (*log)(const std::string&))
    : m_device(device), m_clock(clock ? clock : MonotonicUs), m_log(log ? log : Log) {}

void CStateLog::Change(const std::string& state, bool failing) {
  if (state == m_state && failing == m_failing)
    return;
  m_state = state;
  m_failing = failing;
  if (failing)
    m_lastError = state;
  const int64_t now = m_clock();
  if (m_counting) {
    m_counted++;
    return;
  }
  while (!m_recent.empty() && now - m_recent.front().atUs >= kMinuteUs)
    m_recent.pop_front();
  // With A, B, A, B logged at 0, 1, 2 and 3 s, an A at 4 s finds two earlier ones and starts the
  // counting.
  int times = 0;
  for (const _Logged& l : m_recent)
    times += l.state == state ? 1 : 0;
  if (times >= kTimesAlone) {
    m_counting = true;
    m_counted = 1;
    m_tellUs = now + kMinuteUs;
    return;
  }
  m_recent.push_back({state, now});
  if (m_recent.size() > 16)
    m_recent.pop_front();
  m_log("device " + m_device + ": " + state);
}

int64_t CStateLog::Service(int64_t nowUs) {
  if (!m_counting)
    return -1;
  if (nowUs < m_tellUs)
    return m_tellUs;
  if (m_counted == 0) {
    // A quiet minute: the last line still holds, and the next change is logged again.
    m_counting = false;
    m_recent.clear();
    return -1;
  }
  m_log("device " + m_device + ": changed state " + std::to_string(m_counted) +
        (m_counted == 1 ? " more time" : " more times") +
        " in the last minute, not logged one by one; now: " + m_state);
  m_counted = 0;
  m_tellUs = nowUs + kMinuteUs;
  return m_tellUs;
}
