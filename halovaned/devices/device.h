#pragma once

// What every device does with a frame before its wire format sees it: it picks its
// LEDs' lights, puts each colour into the device's channel order, and keeps to its
// rate, holding back the newest frame until the device is due.

#include <cstdint>
#include <string>
#include <vector>

#include "device-config.h"
#include "output.h"
#include "state-log.h"

class CDevice : public COutput {
 public:
  explicit CDevice(const _DeviceConfig& config);

  void Show(const _Frame& frame) final;
  void Blank(int64_t nowUs) final;
  bool IsDevice() const final { return true; }
  int64_t Service(int64_t nowUs) override;

  // What the device is doing, as last logged, and its last trouble.
  const std::string& State() const { return m_log.State(); }
  bool Failing() const { return m_log.Failing(); }
  const std::string& LastError() const { return m_log.LastError(); }
  // A disabled device gets no frames at all.
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }
  uint64_t FramesSent() const { return m_framesSent; }
  uint64_t SendErrors() const { return m_log.SendErrors(); }
  uint64_t Reconnects() const { return m_log.Reconnects(); }
  // The configuration it was made from: a reload keeps a device whose line is the same.
  const _DeviceConfig& Config() const { return m_config; }

 protected:
  // Sends one frame: three bytes a LED in the device's order, in strip order.
  virtual void Send(const std::vector<uint8_t>& leds) = 0;

  CStateLog m_log;

 private:
  void Offer(int64_t nowUs);

  _DeviceConfig m_config;
  bool m_enabled = true;
  uint64_t m_framesSent = 0;
  std::vector<int> m_lights;
  int m_order[3];
  int64_t m_intervalUs;
  std::vector<uint8_t> m_leds;
  bool m_held = false;
  bool m_sentAny = false;
  int64_t m_lastSentUs = 0;
};
