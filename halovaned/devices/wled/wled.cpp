#include "wled.h"

namespace {

const uint8_t kDrgbw = 3;
const uint8_t kDnrgb = 4;

}  // namespace

CWledDevice::CWledDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.host, config.port, m_log) {
  const size_t leds = config.leds.size();
  std::vector<size_t> counts;
  if (Channels() == 4) {
    // The configuration holds it to one datagram.
    m_packets.push_back({kDrgbw, static_cast<uint8_t>(config.timeout)});
    counts.push_back(leds);
  } else {
    for (size_t first = 0; first < leds; first += kLedsPerPacket) {
      counts.push_back(leds - first < kLedsPerPacket ? leds - first : kLedsPerPacket);
      m_packets.push_back({kDnrgb, static_cast<uint8_t>(config.timeout),
                           static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first)});
    }
  }
  for (size_t i = 0; i < m_packets.size(); i++) {
    const size_t header = m_packets[i].size();
    m_packets[i].resize(header + counts[i] * static_cast<size_t>(Channels()));
    Place(m_packets[i].data(), header, counts[i]);
  }
}

int64_t CWledDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

bool CWledDevice::Send() {
  bool left = true;
  for (size_t i = 0; i < m_packets.size(); i++)
    left = m_link.Send(Packet(i), PacketParts(i)) && left;
  return left;
}
