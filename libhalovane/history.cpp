/*
 * Keeps recent frames in a ring that grows one slot at a time up to its limit and then reuses the
 * oldest slot. Find searches it from the newest frame back, Pick reads one light from what Find
 * returns, and Prune drops frames from the old end.
 */
#include "history.h"

#include <algorithm>

void CHistory::Push(int64_t timeUs, const std::vector<protocol::_Rgb>& colours) {
  if (m_count == m_frames.size() && m_frames.size() < kMaxFrames) {
    // Full: more room, the oldest first again.
    std::rotate(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(m_first),
                m_frames.end());
    m_first = 0;
    m_frames.emplace_back();
  }
  if (m_count == m_frames.size()) {  // at the limit: the oldest goes
    m_first = (m_first + 1) % m_frames.size();
    m_count--;
  }
  _Frame& frame = At(m_count);
  frame.timeUs = timeUs;
  frame.colours.assign(colours.begin(), colours.end());
  m_count++;
}

const std::vector<protocol::_Rgb>* CHistory::Find(int64_t delayUs, int64_t nowUs) const {
  for (size_t k = m_count; k-- > 0;) {
    const _Frame& frame = At(k);
    if (frame.timeUs <= nowUs - delayUs)
      return &frame.colours;
  }
  return nullptr;
}

bool CHistory::Pick(size_t light, int64_t delayUs, int64_t nowUs, protocol::_Rgb& colour) const {
  const std::vector<protocol::_Rgb>* colours = Find(delayUs, nowUs);
  if (!colours || light >= colours->size())
    return false;
  colour = (*colours)[light];
  return true;
}

// Keeps one frame past the longest delay: with 100 ms and ages of 250, 120 and 40 ms, only the 250
// goes.
void CHistory::Prune(int64_t nowUs, int64_t maxDelayUs) {
  while (m_count >= 2 && At(1).timeUs <= nowUs - maxDelayUs) {
    m_first = (m_first + 1) % m_frames.size();
    m_count--;
  }
}
