#include "device.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

using protocol::_Rgb;

// What a LED is sent as, before its channels are placed: the colour as it is, or through
// the device's three calibration tables.
struct _AsIs {
  _Rgb operator()(const _Rgb c) const { return c; }
};
struct _Calibrated {
  const uint8_t *r, *g, *b;
  _Rgb operator()(const _Rgb c) const {
    _Rgb out;
    out.r = r[c.r];
    out.g = g[c.g];
    out.b = b[c.b];
    return out;
  }
};

// One LED's three channels, each where the strip wants it.
inline void Put3(uint8_t* out, const _Rgb c, long r, long g, long b) {
  out[r] = c.r;
  out[g] = c.g;
  out[b] = c.b;
}

// Three channels a LED, eight LEDs a turn from lights that follow one another: the
// loop's own work an eighth of what it would be, and the addresses constants. Each
// colour is stored as soon as it is loaded: held in registers, eight would not fit.
template <class Map>
void Reorder3(uint8_t* out, const _Rgb* from, size_t count, long r, long g, long b, Map map) {
  for (size_t n = count / 8; n > 0; n--, out += 24, from += 8) {
    Put3(out, map(from[0]), r, g, b);
    Put3(out + 3, map(from[1]), r, g, b);
    Put3(out + 6, map(from[2]), r, g, b);
    Put3(out + 9, map(from[3]), r, g, b);
    Put3(out + 12, map(from[4]), r, g, b);
    Put3(out + 15, map(from[5]), r, g, b);
    Put3(out + 18, map(from[6]), r, g, b);
    Put3(out + 21, map(from[7]), r, g, b);
  }
  for (size_t n = count % 8; n > 0; n--, out += 3, from++)
    Put3(out, map(*from), r, g, b);
}

// Three channels a LED: the colour's bytes, reordered. In the strip's own order and from
// consecutive lights it is one copy; lights in any other steps (a strip laid backwards,
// one light for several LEDs) a LED at a time.
template <class Map>
void Lay3(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4], Map map) {
  if (std::is_same<Map, _AsIs>::value && step == 1 && at[0] == 0 && at[1] == 1 && at[2] == 2) {
    std::memcpy(out, from, 3 * count);
  } else if (step == 1) {
    Reorder3(out, from, count, at[0], at[1], at[2], map);
  } else {
    for (; count > 0; count--, out += 3, from += step)
      Put3(out, map(*from), at[0], at[1], at[2]);
  }
}

// Four channels a LED: white made as the strip wants it, then all four reordered. The
// least of the three is taken by comparisons the compiler makes into conditional moves,
// not branches.
template <EWhite kWhite>
inline void Lay1Rgbw(uint8_t* out, const _Rgb c, long r, long g, long b, long w) {
  unsigned least = c.r;
  least = c.g < least ? c.g : least;
  least = c.b < least ? c.b : least;
  const uint8_t white = kWhite == EWhite::kOff ? 0 : static_cast<uint8_t>(least);
  const uint8_t kept = kWhite == EWhite::kMin ? white : 0;
  out[r] = static_cast<uint8_t>(c.r - kept);
  out[g] = static_cast<uint8_t>(c.g - kept);
  out[b] = static_cast<uint8_t>(c.b - kept);
  out[w] = white;
}

// Four LEDs a turn from lights that follow one another, else one.
template <EWhite kWhite, class Map>
void Lay4(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4], Map map) {
  const long r = at[0], g = at[1], b = at[2], w = at[3];
  if (step == 1) {
    for (; count >= 4; count -= 4, out += 16, from += 4) {
      Lay1Rgbw<kWhite>(out, map(from[0]), r, g, b, w);
      Lay1Rgbw<kWhite>(out + 4, map(from[1]), r, g, b, w);
      Lay1Rgbw<kWhite>(out + 8, map(from[2]), r, g, b, w);
      Lay1Rgbw<kWhite>(out + 12, map(from[3]), r, g, b, w);
    }
  }
  for (; count > 0; count--, out += 4, from += step)
    Lay1Rgbw<kWhite>(out, map(*from), r, g, b, w);
}

template <class Map>
void LayLeds(uint8_t* out, const _Rgb* from, long step, size_t count, const _DeviceConfig& config,
             const int at[4], Map map) {
  if (config.channels == 3)
    Lay3(out, from, step, count, at, map);
  else if (config.white == EWhite::kMin)
    Lay4<EWhite::kMin>(out, from, step, count, at, map);
  else if (config.white == EWhite::kAdd)
    Lay4<EWhite::kAdd>(out, from, step, count, at, map);
  else
    Lay4<EWhite::kOff>(out, from, step, count, at, map);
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
  ChoosePass();
}

void CDevice::Calibrate(const _Calibration& calibration) {
  m_config.calibration = calibration;
  m_calibration = CCalibration(calibration);
  ChoosePass();
}

void CDevice::Composes() {
  m_composes = true;
  ChoosePass();
}

void CDevice::ChoosePass() {
  m_calibrated = !m_composes && !m_calibration.Identity();
  m_direct = !m_composes && !m_calibrated;
}

void CDevice::Lay(const _Rgb* colours, bool direct) {
  const _Calibrated tables = {m_calibration.Table(0), m_calibration.Table(1),
                              m_calibration.Table(2)};
  for (const _Run& run : m_runs) {
    const _Rgb* from = colours + run.first;
    if (run.part >= 0) {
      iovec& part = m_parts[static_cast<size_t>(run.part)];
      if (direct) {
        part.iov_base = const_cast<_Rgb*>(from);
        continue;
      }
      part.iov_base = run.at;
    }
    if (m_calibrated)
      LayLeds(run.at, from, run.step, run.count, m_config, m_at, tables);
    else
      LayLeds(run.at, from, run.step, run.count, m_config, m_at, _AsIs());
  }
}

void CDevice::Show(const _Frame& frame) {
  if (!m_enabled || (frame.powerOff && m_config.releaseWhenOff)) {
    Release();
    return;
  }
  m_releaseDue = false;
  const _Colours colours = frame.colours;
  if (colours.size >= m_needed) {
    // A frame held back past this Show is laid whole: the frame's bytes are not kept.
    Lay(colours.data, m_direct && Due(frame.nowUs));
  } else {
    // Lights the frame lacks show black.
    m_padded.assign(colours.begin(), colours.end());
    m_padded.resize(m_needed);
    Lay(m_padded.data(), m_direct);
  }
  Offer(frame.nowUs);
}

void CDevice::Clear() {
  for (const _Run& run : m_runs) {
    std::memset(run.at, 0, run.count * static_cast<size_t>(m_config.channels));
    if (run.part >= 0)
      m_parts[static_cast<size_t>(run.part)].iov_base = run.at;
  }
}

void CDevice::Blank(int64_t nowUs) {
  if (!m_enabled)
    return;
  Clear();
  m_releaseDue = true;
  Offer(nowUs);
}

void CDevice::Offer(int64_t nowUs) {
  if (!Due(nowUs)) {
    m_held = true;
    return;
  }
  m_held = false;
  m_sentAny = true;
  m_lastSentUs = nowUs;
  if (Send())
    m_framesSent++;
  // The frame's bytes are the mixer's only until its next frame: a packet sent again
  // without one goes out from its own bytes.
  for (const _Run& run : m_runs)
    if (run.part >= 0)
      m_parts[static_cast<size_t>(run.part)].iov_base = run.at;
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
