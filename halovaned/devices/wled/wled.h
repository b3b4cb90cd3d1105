#pragma once

// WLED's realtime UDP protocol, DNRGB: up to 489 LEDs a datagram, each datagram naming
// the index of its first LED, as many as the strip needs.

#include <vector>

#include "device.h"
#include "udp-link.h"

class CWledDevice : public CDevice {
 public:
  static const int kLedsPerPacket = 489;

  explicit CWledDevice(const _DeviceConfig& config);
  int64_t Service(int64_t nowUs) override;

 private:
  void Send(const std::vector<uint8_t>& leds) override;

  CUdpLink m_link;
  std::vector<std::vector<uint8_t>> m_packets;  // headers written once
};
