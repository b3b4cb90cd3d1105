#pragma once

// Frames per second of the server's output and of each client, from counts looked at
// once a second: the rate over the last look.

#include <cstdint>
#include <map>
#include <vector>

#include "status.h"

class CRates {
 public:
  static constexpr int64_t kEveryUs = 1000000;

  // True when a look is due at `nowUs`.
  bool Due(int64_t nowUs) const { return !m_looked || nowUs >= m_lastUs + kEveryUs; }
  // `outputFrames`: frames shown since the start; the clients as the server has them.
  void Look(int64_t nowUs, uint64_t outputFrames, const std::vector<_ClientStatus>& clients);

  double Output() const { return m_output; }
  // 0 for a client seen in no look yet.
  double Client(uint64_t serial) const;
  int64_t Next() const { return m_lastUs + kEveryUs; }

 private:
  struct _Seen {
    uint64_t frames = 0;
    double rate = 0;
  };

  int64_t m_lastUs = 0;
  bool m_looked = false;
  uint64_t m_outputFrames = 0;
  double m_output = 0;
  std::map<uint64_t, _Seen> m_clients;
};
