#include "hue.h"

#include <algorithm>

#include "hue-map.h"
#include "hue-stream.h"

namespace {

const int kStopMs = 3000;

}  // namespace

CHueDevice::CHueDevice(const _DeviceConfig& config, const std::string& keysPath)
    : CDevice(config), m_lit(config.leds.size() * 3) {
  m_settings.host = config.host;
  m_settings.port = config.port;
  m_settings.streamPort = config.hue.streamPort;
  m_settings.area = config.hue.area;
  m_settings.keysPath = keysPath;
  Composes();  // each channel's mean is made from the laid LEDs
  Place(m_lit.data(), 0, config.leds.size());
}

// Not in the constructor: nothing is asked or logged before the server runs.
void CHueDevice::Begin() {
  m_started = true;
  std::string error;
  if (!m_session.Start(m_settings, error))
    m_log.Fail(error);
}

int64_t CHueDevice::Service(int64_t nowUs) {
  if (!m_started)
    Begin();
  m_session.Take(m_events);
  for (const _HueEvent& e : m_events) {
    switch (e.kind) {
      case _HueEvent::kState:
        m_log.Set(e.text);
        break;
      case _HueEvent::kTrouble:
        m_linked = false;
        m_log.Fail(e.text);
        break;
      case _HueEvent::kConnected:
        m_linked = true;
        m_log.Connected();
        break;
      case _HueEvent::kSendFailed:
        m_linked = false;
        m_log.SendFailed();
        break;
      case _HueEvent::kArea:
        m_channelIds.clear();
        for (const _HueChannel& c : e.area.channels)
          m_channelIds.push_back(c.id);
        m_map = MapHueChannels(e.area.channels, Config().hue);
        m_message = HueStreamMessage(e.area.id, m_channelIds.size());
        if (m_streaming)
          Compose();
        break;
    }
  }
  return CDevice::Service(nowUs);
}

void CHueDevice::Compose() {
  // The lamps are what this device sends: each channel's mean is calibrated, not its LEDs.
  const CCalibration& calibration = Calibration();
  for (size_t i = 0; i < m_map.size(); i++) {
    unsigned sum[3] = {0, 0, 0};
    for (int led : m_map[i])
      for (int k = 0; k < 3; k++)
        sum[k] += m_lit[static_cast<size_t>(led) * 3 + k];
    const unsigned n = static_cast<unsigned>(m_map[i].size());
    protocol::_Rgb mean;
    if (n) {
      mean.r = calibration.Table(0)[(sum[0] + n / 2) / n];
      mean.g = calibration.Table(1)[(sum[1] + n / 2) / n];
      mean.b = calibration.Table(2)[(sum[2] + n / 2) / n];
    }
    SetHueChannel(m_message, i, m_channelIds[i], mean);
  }
  m_session.Offer(m_message);
}

bool CHueDevice::Send() {
  if (!m_started)
    Begin();
  if (!m_streaming) {
    // The lamps are not taken from the bridge to show black (blanked, the power off).
    if (std::find_if(m_lit.begin(), m_lit.end(), [](uint8_t v) { return v != 0; }) == m_lit.end())
      return false;
    m_streaming = true;
    m_session.Stream(true);
  }
  if (m_message.empty())
    return false;
  Compose();
  // Handed to the session's thread, which sends the newest at once over a stream that is
  // up; one it cannot send is a send error there.
  return m_linked;
}

void CHueDevice::Release() {
  if (!m_streaming)
    return;
  m_streaming = false;
  m_linked = false;
  m_session.Stream(false);
}

void CHueDevice::Stop() {
  m_session.Stop(kStopMs);
}
