#include "adalight.h"

namespace {

const size_t kHeader = 6;

}  // namespace

CAdalightDevice::CAdalightDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.path, config.baud, m_log) {
  const size_t last = config.leds.size() - 1;
  m_message.resize(kHeader + static_cast<size_t>(Channels()) * config.leds.size());
  m_message[0] = 'A';
  m_message[1] = 'd';
  m_message[2] = 'a';
  m_message[3] = static_cast<uint8_t>(last >> 8);
  m_message[4] = static_cast<uint8_t>(last);
  m_message[5] = static_cast<uint8_t>(m_message[3] ^ m_message[4] ^ 0x55);
  Place(m_message.data(), kHeader, config.leds.size());
}

int64_t CAdalightDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

bool CAdalightDevice::Send() {
  return m_link.Send(Packet(0), PacketParts(0));
}
