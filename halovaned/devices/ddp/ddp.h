#pragma once

// DDP: the frame's bytes in datagrams of at most 1440 (480 RGB or 360 RGBW LEDs), each
// with its byte offset, the last one telling the display to show the frame.

#include <vector>

#include "device.h"
#include "udp-link.h"

class CDdpDevice : public CDevice {
 public:
  static const int kBytesPerPacket = 1440;

  explicit CDdpDevice(const _DeviceConfig& config);
  int64_t Service(int64_t nowUs) override;

 private:
  bool Send() override;

  CUdpLink m_link;
  std::vector<std::vector<uint8_t>> m_packets;  // headers written once, but the sequence
  uint8_t m_sequence = 0;
};
