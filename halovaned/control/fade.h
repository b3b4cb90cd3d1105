#pragma once

// A cross-fade from one frame to the next source's, and the master level moving to a
// new brightness, both over a time and driven by the clock the frames carry: nothing
// waits, each output frame takes the step that has fallen due.

#include <cstdint>
#include <vector>

#include "colours.h"

class CFade {
 public:
  // From `from` (the frame shown last) over `us`; 0 cuts at once.
  void Start(_Colours from, int64_t nowUs, int64_t us);
  bool Running(int64_t nowUs) const { return m_endUs > nowUs; }
  // What is left of the old frame blended with `frame` into `out`, which has as many
  // colours; `frame` may be `out` itself.
  void Apply(int64_t nowUs, _Colours frame, std::vector<protocol::_Rgb>& out) const;
  void Apply(int64_t nowUs, std::vector<protocol::_Rgb>& frame) const {
    Apply(nowUs, frame, frame);
  }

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
  // Every colour of `frame` scaled into `out`, which has as many, rounding to the nearest;
  // `frame` may be `out` itself.
  void Apply(int64_t nowUs, _Colours frame, std::vector<protocol::_Rgb>& out) const;
  void Apply(int64_t nowUs, std::vector<protocol::_Rgb>& frame) const {
    Apply(nowUs, frame, frame);
  }

 private:
  double m_from = 1, m_to = 1;
  int64_t m_startUs = 0, m_endUs = 0;
};
