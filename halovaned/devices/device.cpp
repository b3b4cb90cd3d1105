#include "device.h"

#include <algorithm>
#include <cstring>

namespace {

using protocol::_Rgb;

// Three channels a LED, four LEDs a turn: the loop's own work a quarter of what it would
// be. Each colour is stored as soon as it is loaded: held in registers, four would not fit.
// With `kNext` the lights follow one another, and their addresses are constants.
template <bool kNext>
void Reorder3(uint8_t* out, const _Rgb* from, long step, size_t count, long r, long g, long b) {
  const long s = kNext ? 1 : step;
  for (size_t n = count / 4; n > 0; n--, out += 12) {
    _Rgb c = from[0];
    out[r] = c.r;
    out[g] = c.g;
    out[b] = c.b;
    c = from[s];
    out[3 + r] = c.r;
    out[3 + g] = c.g;
    out[3 + b] = c.b;
    c = from[2 * s];
    out[6 + r] = c.r;
    out[6 + g] = c.g;
    out[6 + b] = c.b;
    c = from[3 * s];
    out[9 + r] = c.r;
    out[9 + g] = c.g;
    out[9 + b] = c.b;
    from += 4 * s;
  }
  for (size_t n = count % 4; n > 0; n--, out += 3, from += s) {
    const _Rgb c = *from;
    out[r] = c.r;
    out[g] = c.g;
    out[b] = c.b;
  }
}

// Three channels a LED: the colour's bytes, reordered. In the strip's own order and from
// consecutive lights it is one copy.
void Lay3(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4]) {
  if (step == 1 && at[0] == 0 && at[1] == 1 && at[2] == 2)
    std::memcpy(out, from, 3 * count);
  else if (step == 1)
    Reorder3<true>(out, from, step, count, at[0], at[1], at[2]);
  else
    Reorder3<false>(out, from, step, count, at[0], at[1], at[2]);
}

// Four channels a LED: white made as the strip wants it, then all four reordered; two
// LEDs a turn, with constant addresses when the lights follow one another.
template <EWhite kWhite>
inline void Lay1Rgbw(uint8_t* out, const _Rgb c, long r, long g, long b, long w) {
  const uint8_t white = kWhite == EWhite::kOff ? 0 : std::min(c.r, std::min(c.g, c.b));
  const uint8_t kept = kWhite == EWhite::kMin ? white : 0;
  out[r] = static_cast<uint8_t>(c.r - kept);
  out[g] = static_cast<uint8_t>(c.g - kept);
  out[b] = static_cast<uint8_t>(c.b - kept);
  out[w] = white;
}

template <EWhite kWhite, bool kNext>
void Reorder4(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4]) {
  const long r = at[0], g = at[1], b = at[2], w = at[3];
  const long s = kNext ? 1 : step;
  for (size_t n = count / 2; n > 0; n--, out += 8, from += 2 * s) {
    Lay1Rgbw<kWhite>(out, from[0], r, g, b, w);
    Lay1Rgbw<kWhite>(out + 4, from[s], r, g, b, w);
  }
  if (count % 2)
    Lay1Rgbw<kWhite>(out, *from, r, g, b, w);
}

template <EWhite kWhite>
void Lay4(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4]) {
  if (step == 1)
    Reorder4<kWhite, true>(out, from, step, count, at);
  else
    Reorder4<kWhite, false>(out, from, step, count, at);
}

}  // namespace

CDevice::CDevice(const _DeviceConfig& config)
    : m_log(config.name),
      m_config(config),
      m_calibration(config.calibration),
      m_intervalUs(config.rate > 0 ? 1000000 / config.rate : 0) {
  // config.order says which channel goes out at each place; the pass wants the reverse.
  for (int place = 0; place < 4; place++)
    m_at[place] = place;
  for (int place = 0; place < m_config.channels; place++)
    m_at[config.order[place]] = place;
  for (int light : m_config.leds)
    m_needed = std::max(m_needed, static_cast<size_t>(light) + 1);
}

void CDevice::Calibrate(const _Calibration& calibration) {
  m_config.calibration = calibration;
  m_calibration = CCalibration(calibration);
}

void CDevice::Place(uint8_t* at, size_t leds) {
  const std::vector<int>& lights = m_config.leds;
  const size_t end = std::min(lights.size(), m_placed + leds);
  for (size_t i = m_placed; i < end;) {
    _Run run = {at + (i - m_placed) * static_cast<size_t>(m_config.channels),
                static_cast<size_t>(lights[i]), 0, 1};
    if (i + 1 < end) {
      run.step = static_cast<long>(lights[i + 1]) - lights[i];
      while (i + run.count < end && lights[i + run.count] - lights[i + run.count - 1] == run.step)
        run.count++;
    }
    m_runs.push_back(run);
    i += run.count;
  }
  m_placed = end;
}

void CDevice::Lay(const _Rgb* colours) {
  for (const _Run& run : m_runs) {
    const _Rgb* from = colours + run.first;
    if (m_config.channels == 3)
      Lay3(run.at, from, run.step, run.count, m_at);
    else if (m_config.white == EWhite::kMin)
      Lay4<EWhite::kMin>(run.at, from, run.step, run.count, m_at);
    else if (m_config.white == EWhite::kAdd)
      Lay4<EWhite::kAdd>(run.at, from, run.step, run.count, m_at);
    else
      Lay4<EWhite::kOff>(run.at, from, run.step, run.count, m_at);
  }
}

void CDevice::Show(const _Frame& frame) {
  if (!m_enabled || (frame.powerOff && m_config.releaseWhenOff)) {
    Release();
    return;
  }
  m_releaseDue = false;
  const std::vector<_Rgb>& colours = *frame.colours;
  if (colours.size() >= m_needed) {
    Lay(colours.data());
  } else {
    // Lights the frame lacks show black.
    m_padded.assign(colours.begin(), colours.end());
    m_padded.resize(m_needed);
    Lay(m_padded.data());
  }
  Offer(frame.nowUs);
}

void CDevice::Blank(int64_t nowUs) {
  if (!m_enabled)
    return;
  for (const _Run& run : m_runs)
    std::memset(run.at, 0, run.count * static_cast<size_t>(m_config.channels));
  m_releaseDue = true;
  Offer(nowUs);
}

void CDevice::Offer(int64_t nowUs) {
  if (m_sentAny && nowUs - m_lastSentUs < m_intervalUs) {
    m_held = true;
    return;
  }
  m_held = false;
  m_sentAny = true;
  m_lastSentUs = nowUs;
  if (Send())
    m_framesSent++;
  if (m_releaseDue) {
    m_releaseDue = false;
    Release();
  }
}

int64_t CDevice::Service(int64_t nowUs) {
  const int64_t told = m_log.Service(nowUs);
  if (!m_held || !m_enabled)
    return told;
  const int64_t due = m_lastSentUs + m_intervalUs;
  if (nowUs < due)
    return Earliest(due, told);
  Offer(nowUs);
  return told;
}
