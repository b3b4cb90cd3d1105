#include "device.h"

#include <algorithm>
#include <cstring>

namespace {

using protocol::_Rgb;

// One LED's three channels, each where the strip wants it.
inline void Put3(uint8_t* out, const _Rgb c, long r, long g, long b) {
  out[r] = c.r;
  out[g] = c.g;
  out[b] = c.b;
}

// Three channels a LED, eight LEDs a turn: the loop's own work an eighth of what it would
// be. Each colour is stored as soon as it is loaded: held in registers, eight would not
// fit. With `kNext` the lights follow one another, and their addresses are constants.
template <bool kNext>
void Reorder3(uint8_t* out, const _Rgb* from, long step, size_t count, long r, long g, long b) {
  const long s = kNext ? 1 : step;
  for (size_t n = count / 8; n > 0; n--, out += 24, from += 8 * s) {
    Put3(out, from[0], r, g, b);
    Put3(out + 3, from[s], r, g, b);
    Put3(out + 6, from[2 * s], r, g, b);
    Put3(out + 9, from[3 * s], r, g, b);
    Put3(out + 12, from[4 * s], r, g, b);
    Put3(out + 15, from[5 * s], r, g, b);
    Put3(out + 18, from[6 * s], r, g, b);
    Put3(out + 21, from[7 * s], r, g, b);
  }
  for (size_t n = count % 8; n > 0; n--, out += 3, from += s)
    Put3(out, *from, r, g, b);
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

// Four channels a LED: white made as the strip wants it, then all four reordered; four
// LEDs a turn, with constant addresses when the lights follow one another. The least of
// the three is taken by comparisons the compiler makes into conditional moves, not
// branches.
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

template <EWhite kWhite, bool kNext>
void Reorder4(uint8_t* out, const _Rgb* from, long step, size_t count, const int at[4]) {
  const long r = at[0], g = at[1], b = at[2], w = at[3];
  const long s = kNext ? 1 : step;
  for (size_t n = count / 4; n > 0; n--, out += 16, from += 4 * s) {
    Lay1Rgbw<kWhite>(out, from[0], r, g, b, w);
    Lay1Rgbw<kWhite>(out + 4, from[s], r, g, b, w);
    Lay1Rgbw<kWhite>(out + 8, from[2 * s], r, g, b, w);
    Lay1Rgbw<kWhite>(out + 12, from[3 * s], r, g, b, w);
  }
  for (size_t n = count % 4; n > 0; n--, out += 4, from += s)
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
      m_intervalUs(config.rate > 0 ? 1000000 / config.rate : 0) {
  // config.order says which channel goes out at each place; the pass wants the reverse.
  for (int place = 0; place < 4; place++)
    m_at[place] = place;
  for (int place = 0; place < m_config.channels; place++)
    m_at[config.order[place]] = place;
  for (int light : m_config.leds)
    m_needed = std::max(m_needed, static_cast<size_t>(light) + 1);
}

size_t CDevice::Place(uint8_t* packet, size_t header, size_t leds) {
  // Runs this long and longer go out from the frame; shorter ones are laid, since a piece
  // of a packet costs its send more than a few LEDs' copy.
  const size_t kDirectLeds = 16;
  const size_t channels = static_cast<size_t>(m_config.channels);
  const bool asIs = channels == 3 && m_at[0] == 0 && m_at[1] == 1 && m_at[2] == 2;
  const size_t number = m_packets.size();
  m_packets.emplace_back();
  std::vector<iovec>& parts = m_packets.back();
  parts.push_back({packet, header});
  bool lastInPacket = true;  // the last part is of the packet's own bytes
  const std::vector<int>& lights = m_config.leds;
  const size_t end = std::min(lights.size(), m_placed + leds);
  for (size_t i = m_placed; i < end;) {
    _Run run = {packet + header + (i - m_placed) * channels,
                static_cast<size_t>(lights[i]),
                0,
                1,
                number,
                -1};
    if (i + 1 < end) {
      run.step = static_cast<long>(lights[i + 1]) - lights[i];
      while (i + run.count < end && lights[i + run.count] - lights[i + run.count - 1] == run.step)
        run.count++;
    }
    const size_t bytes = run.count * channels;
    if (asIs && run.step == 1 && run.count >= kDirectLeds) {
      run.part = static_cast<int>(parts.size());
      parts.push_back({run.at, bytes});
      lastInPacket = false;
    } else if (lastInPacket) {
      parts.back().iov_len += bytes;  // right after the part before in the packet
    } else {
      parts.push_back({run.at, bytes});
      lastInPacket = true;
    }
    m_runs.push_back(run);
    i += run.count;
  }
  m_placed = end;
  return number;
}

void CDevice::Lay(const _Rgb* colours, bool direct) {
  for (const _Run& run : m_runs) {
    const _Rgb* from = colours + run.first;
    if (run.part >= 0) {
      iovec& part = m_packets[run.packet][static_cast<size_t>(run.part)];
      if (direct) {
        part.iov_base = const_cast<_Rgb*>(from);
        continue;
      }
      part.iov_base = run.at;
    }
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
  if (!m_enabled || (frame.powerOff && m_config.releaseWhenOff))
    return;
  const _Colours colours = frame.colours;
  if (colours.size >= m_needed) {
    // A frame held back past this Show is laid whole: the frame's bytes are not kept.
    Lay(colours.data, Due(frame.nowUs));
  } else {
    // Lights the frame lacks show black.
    m_padded.assign(colours.begin(), colours.end());
    m_padded.resize(m_needed);
    Lay(m_padded.data(), true);
  }
  Offer(frame.nowUs);
}

void CDevice::Blank(int64_t nowUs) {
  if (!m_enabled)
    return;
  for (const _Run& run : m_runs) {
    std::memset(run.at, 0, run.count * static_cast<size_t>(m_config.channels));
    if (run.part >= 0)
      m_packets[run.packet][static_cast<size_t>(run.part)].iov_base = run.at;
  }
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
  m_framesSent++;
  Send();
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
