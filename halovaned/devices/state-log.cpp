#include "state-log.h"

#include <cstdio>

void CStateLog::Set(const std::string& state) {
  if (state == m_state)
    return;
  m_state = state;
  std::fprintf(stderr, "halovaned: device %s: %s\n", m_device.c_str(), state.c_str());
  std::fflush(stderr);
}
