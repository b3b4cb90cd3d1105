#pragma once

// The colours of recent sends with their times, so a light with a delay shows what
// was sent that long ago. Holds no more than the longest delay needs, and never more
// than kMaxFrames sends (a client sending faster than that gets a shorter delay). Once
// it holds what the delays need, a send allocates nothing: the oldest frame's storage
// takes the newest.

#include <cstdint>
#include <vector>

#include "protocol.h"

class CHistory {
 public:
  static constexpr size_t kMaxFrames = 1024;

  void Push(int64_t timeUs, const std::vector<protocol::_Rgb>& colours);
  // The colours of the newest send at least `delayUs` old; null when there is none that
  // old yet.
  const std::vector<protocol::_Rgb>* Find(int64_t delayUs, int64_t nowUs) const;
  // The colour of light `light` in that send; false when there is none.
  bool Pick(size_t light, int64_t delayUs, int64_t nowUs, protocol::_Rgb& colour) const;
  // Forgets what no delay up to `maxDelayUs` can ask for any more.
  void Prune(int64_t nowUs, int64_t maxDelayUs);
  void Clear() { m_count = 0; }
  size_t Size() const { return m_count; }

 private:
  struct _Frame {
    int64_t timeUs;
    std::vector<protocol::_Rgb> colours;
  };
  // The k-th oldest frame held.
  _Frame& At(size_t k) { return m_frames[(m_first + k) % m_frames.size()]; }
  const _Frame& At(size_t k) const { return m_frames[(m_first + k) % m_frames.size()]; }

  std::vector<_Frame> m_frames;  // a ring of m_count frames from m_first on
  size_t m_first = 0;
  size_t m_count = 0;
};
