#pragma once

// A cross-fade from one frame to the next source's, and the master level moving to a
// new brightness, both over a time and driven by the clock the frames carry: nothing
// waits, each output frame takes the step that has fallen due.

#include <cstdint>
#include <vector>

#include "protocol.h"

class CFade {
 public:
  // From `from` (the frame shown last) over `us`; 0 cuts at once.
  void Start(const std::vector<protocol::_Rgb>& from, int64_t nowUs, int64_t us);
  bool Running(int64_t nowUs) const { return m_endUs > nowUs; }
  // Blends what is left of the old frame into `frame` in place.
  void Apply(int64_t nowUs, std::vector<protocol::_Rgb>& frame) const;

 private:
  std::vector<protocol::_Rgb> m_from;
  int64_t m_startUs = 0, m_endUs = 0;
};

// The share of light that leaves, 0 to 1: the brightness when on, 0 when off.
class CLevel {
 public:
  void Set(double target, int64_t nowUs, int64_t us);
  double Value(int64_t nowUs) const;
  double Target() const { return m_to; }
  bool Running(int64_t nowUs) const { return m_endUs > nowUs; }
  // Scales every colour of `frame` in place, rounding to the nearest.
  void Apply(int64_t nowUs, std::vector<protocol::_Rgb>& frame) const;

 private:
  double m_from = 1, m_to = 1;
  int64_t m_startUs = 0, m_endUs = 0;
};
