#include "opc.h"

namespace {

const size_t kHeader = 4;

}  // namespace

COpcDevice::COpcDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.host, config.port, m_log) {
  const size_t bytes = config.leds.size() * 3;
  m_message.resize(kHeader + bytes);
  m_message[0] = static_cast<uint8_t>(config.opcChannel);
  m_message[1] = 0;  // set pixel colours
  m_message[2] = static_cast<uint8_t>(bytes >> 8);
  m_message[3] = static_cast<uint8_t>(bytes);
  Place(m_message.data(), kHeader, config.leds.size());
}

int64_t COpcDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

bool COpcDevice::Send() {
  return m_link.Send(Packet(0), PacketParts(0));
}
