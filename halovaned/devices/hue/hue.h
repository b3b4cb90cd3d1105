#pragma once

// A Hue bridge's entertainment area as a device: each channel of the area shows the mean
// of the lights mapped to it (hue-map.h), 8-bit colours spread over 16 bits, in HueStream
// messages over DTLS (hue-session.h). The area is started when the device begins to send
// a colour and given back when it lets go of the lights, is removed by a reload, or the
// server stops.

#include <vector>

#include "device.h"
#include "hue-session.h"

class CHueDevice : public CDevice {
 public:
  // `keysPath`: the file of the paired bridges' keys.
  CHueDevice(const _DeviceConfig& config, const std::string& keysPath);
  int64_t Service(int64_t nowUs) override;
  // Gives the area back before the server ends, waiting a little for the bridge.
  void Stop() override;

 private:
  bool Send() override;
  void Release() override;
  void Compose();
  void Begin();

  _HueSessionConfig m_settings;
  CHueSession m_session;
  bool m_started = false;
  bool m_streaming = false;
  bool m_linked = false;       // the stream to the bridge is up
  std::vector<uint8_t> m_lit;  // the device's LEDs as laid, red, green and blue each
  std::vector<int> m_channelIds;
  std::vector<std::vector<int>> m_map;  // per channel: its LEDs
  std::vector<uint8_t> m_message;
  std::vector<_HueEvent> m_events;
};
