#include "adalight.h"

#include <cstring>

namespace {

const size_t kHeader = 6;

}  // namespace

CAdalightDevice::CAdalightDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.path, config.baud, m_log) {
  const size_t last = config.leds.size() - 1;
  m_message.resize(kHeader + 3 * config.leds.size());
  m_message[0] = 'A';
  m_message[1] = 'd';
  m_message[2] = 'a';
  m_message[3] = static_cast<uint8_t>(last >> 8);
  m_message[4] = static_cast<uint8_t>(last);
  m_message[5] = static_cast<uint8_t>(m_message[3] ^ m_message[4] ^ 0x55);
}

int64_t CAdalightDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

void CAdalightDevice::Send(const std::vector<uint8_t>& leds) {
  std::memcpy(m_message.data() + kHeader, leds.data(), leds.size());
  m_link.Send(m_message.data(), m_message.size());
}
