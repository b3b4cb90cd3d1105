#include "state-log.h"

#include "log.h"

void CStateLog::Change(const std::string& state, bool failing) {
  if (state == m_state && failing == m_failing)
    return;
  m_state = state;
  m_failing = failing;
  if (failing)
    m_lastError = state;
  Log("device " + m_device + ": " + state);
}
