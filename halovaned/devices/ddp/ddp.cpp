#include "ddp.h"

#include <cstring>

namespace {

const size_t kHeader = 10;

}  // namespace

CDdpDevice::CDdpDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.host, config.port, m_log) {
  const size_t bytes = config.leds.size() * 3;
  for (size_t offset = 0; offset < bytes; offset += kBytesPerPacket) {
    const size_t length = bytes - offset < kBytesPerPacket ? bytes - offset : kBytesPerPacket;
    std::vector<uint8_t> packet(kHeader + length);
    packet[0] = offset + length == bytes ? 0x41 : 0x40;  // version 1, push on the last
    packet[2] = 0x0B;                                    // RGB, 8 bits a channel
    packet[3] = 1;                                       // the display
    for (int i = 0; i < 4; i++)
      packet[4 + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    packet[8] = static_cast<uint8_t>(length >> 8);
    packet[9] = static_cast<uint8_t>(length);
    m_packets.push_back(packet);
  }
}

int64_t CDdpDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

void CDdpDevice::Send(const std::vector<uint8_t>& leds) {
  m_sequence = static_cast<uint8_t>(m_sequence % 15 + 1);
  size_t at = 0;
  for (std::vector<uint8_t>& packet : m_packets) {
    const size_t bytes = packet.size() - kHeader;
    packet[1] = m_sequence;
    std::memcpy(packet.data() + kHeader, leds.data() + at, bytes);
    at += bytes;
    m_link.Send(packet.data(), packet.size());
  }
}
