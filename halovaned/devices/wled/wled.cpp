#include "wled.h"

#include <cstring>

namespace {

const size_t kHeader = 4;

}  // namespace

CWledDevice::CWledDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.host, config.port, m_log) {
  const size_t leds = config.leds.size();
  for (size_t first = 0; first < leds; first += kLedsPerPacket) {
    const size_t count = leds - first < kLedsPerPacket ? leds - first : kLedsPerPacket;
    std::vector<uint8_t> packet(kHeader + 3 * count);
    packet[0] = 4;  // DNRGB
    packet[1] = static_cast<uint8_t>(config.timeout);
    packet[2] = static_cast<uint8_t>(first >> 8);
    packet[3] = static_cast<uint8_t>(first);
    m_packets.push_back(packet);
  }
}

int64_t CWledDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

void CWledDevice::Send(const std::vector<uint8_t>& leds) {
  size_t at = 0;
  for (std::vector<uint8_t>& packet : m_packets) {
    const size_t bytes = packet.size() - kHeader;
    std::memcpy(packet.data() + kHeader, leds.data() + at, bytes);
    at += bytes;
    m_link.Send(packet.data(), packet.size());
  }
}
