#include "state-log.h"

#include "log.h"

void CStateLog::Set(const std::string& state) {
  if (state == m_state)
    return;
  m_state = state;
  Log("device " + m_device + ": " + state);
}
