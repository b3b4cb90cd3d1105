#pragma once

// Adalight over a serial port: "Ada", the LED count less one, a checksum, then the
// LEDs' colours, three or four bytes each.

#include <vector>

#include "device.h"
#include "serial-link.h"

class CAdalightDevice : public CDevice {
 public:
  explicit CAdalightDevice(const _DeviceConfig& config);
  int Watch(short& events) override { return m_link.Watch(events); }
  void Ready(int fd, short revents, int64_t nowUs) override { m_link.Ready(fd, revents, nowUs); }
  int64_t Service(int64_t nowUs) override;

 private:
  bool Send() override;

  CSerialLink m_link;
  std::vector<uint8_t> m_message;  // header written once
};
