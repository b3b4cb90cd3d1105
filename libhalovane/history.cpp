#include "history.h"

void CHistory::Push(int64_t timeUs, const std::vector<protocol::_Rgb>& colours) {
  m_frames.push_back({timeUs, colours});
  while (m_frames.size() > kMaxFrames)
    m_frames.pop_front();
}

bool CHistory::Pick(size_t light, int64_t delayUs, int64_t nowUs, protocol::_Rgb& colour) const {
  for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
    if (it->timeUs <= nowUs - delayUs) {
      if (light >= it->colours.size())
        return false;
      colour = it->colours[light];
      return true;
    }
  }
  return false;
}

void CHistory::Prune(int64_t nowUs, int64_t maxDelayUs) {
  while (m_frames.size() >= 2 && m_frames[1].timeUs <= nowUs - maxDelayUs)
    m_frames.pop_front();
}
