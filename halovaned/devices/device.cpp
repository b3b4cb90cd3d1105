#include "device.h"

#include <algorithm>

CDevice::CDevice(const _DeviceConfig& config)
    : m_log(config.name),
      m_config(config),
      m_lights(config.leds),
      m_intervalUs(config.rate > 0 ? 1000000 / config.rate : 0),
      m_leds(config.leds.size() * 3) {
  std::copy(config.order, config.order + 3, m_order);
}

void CDevice::Show(const _Frame& frame) {
  if (!m_enabled || (frame.powerOff && m_config.releaseWhenOff))
    return;
  const std::vector<protocol::_Rgb>& colours = *frame.colours;
  uint8_t* out = m_leds.data();
  for (int light : m_lights) {
    const protocol::_Rgb c = static_cast<size_t>(light) < colours.size()
                                 ? colours[static_cast<size_t>(light)]
                                 : protocol::_Rgb();
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    *out++ = rgb[m_order[0]];
    *out++ = rgb[m_order[1]];
    *out++ = rgb[m_order[2]];
  }
  Offer(frame.nowUs);
}

void CDevice::Blank(int64_t nowUs) {
  if (!m_enabled)
    return;
  std::fill(m_leds.begin(), m_leds.end(), 0);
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
  m_framesSent++;
  Send(m_leds);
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
