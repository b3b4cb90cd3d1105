#include "e131.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace {

const uint8_t kTerminated = 0x40;

void Put16(std::vector<uint8_t>& p, size_t at, size_t value) {
  p[at] = static_cast<uint8_t>(value >> 8);
  p[at + 1] = static_cast<uint8_t>(value);
}

// A data packet without its channels: the root, framing and DMP layers.
std::vector<uint8_t> DataPacket(const uint8_t cid[16], const std::string& source, int priority,
                                int universe, size_t channels) {
  const size_t size = CE131Device::kHeader + channels;
  std::vector<uint8_t> p(size, 0);
  Put16(p, 0, 0x0010);  // preamble size; the postamble size stays 0
  std::memcpy(&p[4], "ASC-E1.17", 9);
  Put16(p, 16, 0x7000 | (size - 16));
  p[21] = 0x04;  // root vector: E1.31 data
  std::memcpy(&p[22], cid, 16);
  Put16(p, 38, 0x7000 | (size - 38));
  p[43] = 0x02;  // framing vector: data packet
  std::memcpy(&p[44], source.data(), source.size() < 63 ? source.size() : 63);
  p[108] = static_cast<uint8_t>(priority);
  // 109-110 synchronization address 0, 111 sequence, 112 options
  Put16(p, 113, static_cast<size_t>(universe));
  Put16(p, 115, 0x7000 | (size - 115));
  p[117] = 0x02;  // DMP set property
  p[118] = 0xA1;  // address and data type
  // 119-120 first property address 0
  Put16(p, 121, 1);  // address increment
  Put16(p, 123, 1 + channels);
  // 125 start code 0
  return p;
}

}  // namespace

CE131Device::CE131Device(const _DeviceConfig& config, const uint8_t cid[16])
    : CDevice(config),
      m_link(config.multicast ? std::string() : config.host, config.port, m_log),
      m_multicast(config.multicast) {
  const std::string source = "halovaned " + config.name;
  const size_t leds = config.leds.size();
  const int first = E131FirstUniverseLeds(config);
  size_t from = 0;
  for (int i = 0; from < leds; i++) {
    const size_t room = static_cast<size_t>(i == 0 ? first : config.perUniverse);
    const size_t count = leds - from < room ? leds - from : room;
    const size_t startChannel = i == 0 ? static_cast<size_t>(config.channel) : 1;
    _Universe u;
    const int number = config.universe + i;
    u.packet = DataPacket(cid, source, config.priority, number,
                          startChannel - 1 + static_cast<size_t>(config.channels) * count);
    u.ledAt = kHeader + startChannel - 1;
    u.leds = count;
    std::memset(&u.group, 0, sizeof u.group);
    u.group.sin_family = AF_INET;
    u.group.sin_port = htons(static_cast<uint16_t>(config.port));
    u.group.sin_addr.s_addr = htonl(0xEFFF0000u | static_cast<uint32_t>(number));  // 239.255.HI.LO
    m_universes.push_back(u);
    from += count;
  }
  for (_Universe& u : m_universes)
    u.number = Place(u.packet.data(), u.ledAt, u.leds);
}

int64_t CE131Device::Service(int64_t nowUs) {
  return Earliest(CDevice::Service(nowUs), m_link.Service(nowUs));
}

bool CE131Device::Transmit(_Universe& u, uint8_t options) {
  u.packet[111] = u.sequence++;
  u.packet[112] = options;
  if (m_multicast)
    return m_link.SendToGroup(u.group, Packet(u.number), PacketParts(u.number));
  return m_link.Send(Packet(u.number), PacketParts(u.number));
}

bool CE131Device::Send() {
  bool left = true;
  for (_Universe& u : m_universes)
    left = Transmit(u, 0) && left;
  m_sent = true;
  return left;
}

void CE131Device::Stop() {
  if (!m_sent)
    return;
  // Receivers ignore the channels of these; black, not whatever an earlier frame left.
  Clear();
  for (int i = 0; i < 3; i++)
    for (_Universe& u : m_universes)
      Transmit(u, kTerminated);
}
