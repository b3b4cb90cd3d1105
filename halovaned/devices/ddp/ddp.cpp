#include "ddp.h"

namespace {

const size_t kHeader = 10;
// The data type: RGB or RGBW (bits 3 to 5), 8 bits an element (bits 0 to 2).
const uint8_t kRgb8 = 0x0B;
const uint8_t kRgbw8 = 0x1B;

}  // namespace

CDdpDevice::CDdpDevice(const _DeviceConfig& config)
    : CDevice(config), m_link(config.host, config.port, m_log) {
  const size_t channels = static_cast<size_t>(Channels());
  const size_t bytes = config.leds.size() * channels;
  for (size_t offset = 0; offset < bytes; offset += kBytesPerPacket) {
    const size_t length = bytes - offset < kBytesPerPacket ? bytes - offset : kBytesPerPacket;
    std::vector<uint8_t> packet(kHeader + length);
    packet[0] = offset + length == bytes ? 0x41 : 0x40;  // version 1, push on the last
    packet[2] = channels == 4 ? kRgbw8 : kRgb8;
    packet[3] = 1;  // the display
    for (int i = 0; i < 4; i++)
      packet[4 + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    packet[8] = static_cast<uint8_t>(length >> 8);
    packet[9] = static_cast<uint8_t>(length);
    m_packets.push_back(packet);
  }
  // 1440 bytes are whole LEDs of either size.
  for (std::vector<uint8_t>& packet : m_packets)
    Place(packet.data(), kHeader, (packet.size() - kHeader) / channels);
}

int64_t CDdpDevice::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

bool CDdpDevice::Send() {
  m_sequence = static_cast<uint8_t>(m_sequence % 15 + 1);
  bool left = true;
  for (size_t i = 0; i < m_packets.size(); i++) {
    m_packets[i][1] = m_sequence;
    left = m_link.Send(Packet(i), PacketParts(i)) && left;
  }
  return left;
}
