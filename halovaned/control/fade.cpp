#include "fade.h"

#include <algorithm>
#include <cmath>

namespace {

// Weights in 16-bit fixed point: a frame of 2048 lights in a fade is a few thousand
// multiplications, not as many calls to the library's rounding.
const int kOne = 1 << 16;

uint8_t Mix(uint8_t a, uint8_t b, int w) {
  return static_cast<uint8_t>((a * (kOne - w) + b * w + kOne / 2) >> 16);
}

double Progress(int64_t start, int64_t end, int64_t now) {
  if (now >= end || end <= start)
    return 1;
  if (now <= start)
    return 0;
  return static_cast<double>(now - start) / static_cast<double>(end - start);
}

}  // namespace

void CFade::Start(_Colours from, int64_t nowUs, int64_t us) {
  m_from.assign(from.begin(), from.end());
  m_startUs = nowUs;
  m_endUs = us > 0 ? nowUs + us : nowUs;
}

void CFade::Apply(int64_t nowUs, _Colours frame, std::vector<protocol::_Rgb>& out) const {
  if (!Running(nowUs)) {
    if (frame.data != out.data())
      std::copy(frame.begin(), frame.end(), out.begin());
    return;
  }
  const int w = static_cast<int>(std::lround(Progress(m_startUs, m_endUs, nowUs) * kOne));
  for (size_t i = 0; i < frame.size; i++) {
    const protocol::_Rgb from = i < m_from.size() ? m_from[i] : protocol::_Rgb();
    const protocol::_Rgb to = frame[i];
    out[i].r = Mix(from.r, to.r, w);
    out[i].g = Mix(from.g, to.g, w);
    out[i].b = Mix(from.b, to.b, w);
  }
}

void CLevel::Set(double target, int64_t nowUs, int64_t us) {
  m_from = Value(nowUs);
  m_to = target;
  m_startUs = nowUs;
  m_endUs = us > 0 ? nowUs + us : nowUs;
}

double CLevel::Value(int64_t nowUs) const {
  return m_from + (m_to - m_from) * Progress(m_startUs, m_endUs, nowUs);
}

void CLevel::Apply(int64_t nowUs, _Colours frame, std::vector<protocol::_Rgb>& out) const {
  const double level = Value(nowUs);
  if (level >= 1) {
    if (frame.data != out.data())
      std::copy(frame.begin(), frame.end(), out.begin());
    return;
  }
  const int w = static_cast<int>(std::lround(level * kOne));
  for (size_t i = 0; i < frame.size; i++) {
    const protocol::_Rgb c = frame[i];
    out[i].r = static_cast<uint8_t>((c.r * w + kOne / 2) >> 16);
    out[i].g = static_cast<uint8_t>((c.g * w + kOne / 2) >> 16);
    out[i].b = static_cast<uint8_t>((c.b * w + kOne / 2) >> 16);
  }
}
