#pragma once

// The colours of recent sends with their times, so a light with a delay shows what
// was sent that long ago. Holds no more than the longest delay needs, and never more
// than kMaxFrames sends (a client sending faster than that gets a shorter delay).

#include <cstdint>
#include <deque>
#include <vector>

#include "protocol.h"

class CHistory {
 public:
  static constexpr size_t kMaxFrames = 1024;

  void Push(int64_t timeUs, const std::vector<protocol::_Rgb>& colours);
  // The colour of light `light` in the newest send at least `delayUs` old; false when
  // there is none that old yet.
  bool Pick(size_t light, int64_t delayUs, int64_t nowUs, protocol::_Rgb& colour) const;
  // Forgets what no delay up to `maxDelayUs` can ask for any more.
  void Prune(int64_t nowUs, int64_t maxDelayUs);
  void Clear() { m_frames.clear(); }
  size_t Size() const { return m_frames.size(); }

 private:
  struct _Frame {
    int64_t timeUs;
    std::vector<protocol::_Rgb> colours;
  };
  std::deque<_Frame> m_frames;
};
