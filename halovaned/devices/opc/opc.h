#pragma once

// Open Pixel Control over TCP: one "set pixel colours" message a frame on the
// configured channel.

#include <vector>

#include "device.h"
#include "tcp-link.h"

class COpcDevice : public CDevice {
 public:
  explicit COpcDevice(const _DeviceConfig& config);
  int Watch(short& events) override { return m_link.Watch(events); }
  void Ready(int fd, short revents, int64_t nowUs) override { m_link.Ready(fd, revents, nowUs); }
  int64_t Service(int64_t nowUs) override;

 private:
  bool Send() override;

  CTcpLink m_link;
  std::vector<uint8_t> m_message;  // header written once
};
