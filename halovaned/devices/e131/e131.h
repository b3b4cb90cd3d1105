#pragma once

// E1.31 (sACN) data packets, one a universe (170 RGB or 128 RGBW LEDs unless told), to a host or to
// each universe's multicast group; a sequence number per universe, and on a clean stop three
// packets that end the stream.

#include <netinet/in.h>

#include <vector>

#include "device.h"
#include "udp-link.h"

class CE131Device : public CDevice {
 public:
  static const size_t kHeader = 126;  // up to and with the start code

  CE131Device(const _DeviceConfig& config, const uint8_t cid[16]);
  int64_t Service(int64_t nowUs) override;
  void Stop() override;

 private:
  struct _Universe {
    std::vector<uint8_t> packet;  // all but the sequence, the options and the LEDs written once
    size_t ledAt = 0;             // where this universe's LEDs go in the packet
    size_t leds = 0;
    size_t number = 0;  // of its packet, as placed
    uint8_t sequence = 0;
    sockaddr_in group;
  };

  bool Send() override;
  bool Transmit(_Universe& u, uint8_t options);

  CUdpLink m_link;
  bool m_multicast;
  std::vector<_Universe> m_universes;
  bool m_sent = false;
};
