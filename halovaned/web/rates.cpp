#include "rates.h"

namespace {

double PerSecond(uint64_t before, uint64_t now, int64_t us) {
  return now >= before && us > 0 ? static_cast<double>(now - before) * 1e6 / us : 0;
}

}  // namespace

void CRates::Look(int64_t nowUs, uint64_t outputFrames, const std::vector<_ClientStatus>& clients) {
  const int64_t us = nowUs - m_lastUs;
  if (m_looked)
    m_output = PerSecond(m_outputFrames, outputFrames, us);
  m_outputFrames = outputFrames;
  // Clients that left are forgotten; one that came since the last look has no rate yet.
  std::map<uint64_t, _Seen> seen;
  for (const _ClientStatus& c : clients) {
    _Seen& s = seen[c.serial];
    s.frames = c.frames;
    const auto before = m_clients.find(c.serial);
    if (before != m_clients.end())
      s.rate = PerSecond(before->second.frames, c.frames, us);
  }
  m_clients.swap(seen);
  m_lastUs = nowUs;
  m_looked = true;
}

double CRates::Client(uint64_t serial) const {
  const auto it = m_clients.find(serial);
  return it == m_clients.end() ? 0 : it->second.rate;
}
