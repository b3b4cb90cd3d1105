#pragma once

// WLED's realtime UDP protocol. RGB strips in DNRGB: up to 489 LEDs a datagram, each
// datagram naming the index of its first LED, as many as the strip needs. RGBW strips in
// DRGBW: one datagram of at most 367 LEDs.

#include <vector>

#include "device.h"
#include "udp-link.h"

class CWledDevice : public CDevice {
 public:
  static const int kLedsPerPacket = 489;

  explicit CWledDevice(const _DeviceConfig& config);
  int64_t Service(int64_t nowUs) override;

 private:
  bool Send() override;

  CUdpLink m_link;
  std::vector<std::vector<uint8_t>> m_packets;  // headers written once
};
