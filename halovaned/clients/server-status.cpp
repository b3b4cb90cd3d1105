#include <algorithm>

#include "clock.h"
#include "config-file.h"
#include "devices/device.h"
#include "server.h"

void CServer::Status(_Status& status) const {
  status.address = Address();
  status.rate = m_config.rate;
  status.configPath = m_configPath;
  status.configWhy = "this server was given no lights file";
  status.configWritable = !m_configPath.empty() && ConfigWritable(m_configPath, status.configWhy);
  if (status.configWritable)
    status.configWhy.clear();
  const int64_t now = MonotonicUs();
  const _Client* driver = Driver();
  _ClientOffer best;
  if (driver)
    best = Offer(*driver);
  const uint64_t winner = m_mixer.WinningClient(driver ? &best : nullptr, now);
  std::vector<_ClientOffer> offers;
  status.clients.clear();
  for (const _Client& c : m_clients) {
    // A connection that only controls (halovanectl asking for the status) is no client of
    // the lights: listing it would show every status among the clients it lists.
    if (c.gone || !c.ready || (c.controls && !c.hasColours))
      continue;
    _ClientStatus client;
    client.serial = c.serial;
    client.address = c.peer;
    client.priority = c.priority;
    client.driving = winner && c.born == winner;
    client.sync = c.sync;
    client.frames = c.frames;
    status.clients.push_back(client);
    if (c.hasColours)
      offers.push_back(Offer(c));
  }
  m_mixer.Status(offers, driver ? &best : nullptr, now, status.control);
  status.devices.clear();
  for (size_t i = 0; i < m_devices.size() && i < m_config.devices.size(); i++) {
    const _DeviceConfig& config = m_config.devices[i];
    _DeviceStatus device;
    device.name = config.name;
    device.type = config.type;
    device.target = config.target;
    device.state = m_devices[i]->State();
    device.failing = m_devices[i]->Failing();
    device.lastError = m_devices[i]->LastError();
    device.enabled = m_devices[i]->Enabled();
    device.framesSent = m_devices[i]->FramesSent();
    device.network = config.path.empty();
    device.sendErrors = m_devices[i]->SendErrors();
    device.reconnects = m_devices[i]->Reconnects();
    const _Calibration& calibration = m_devices[i]->Calibration().Values();
    std::copy(calibration.gains, calibration.gains + 3, device.gains);
    device.gamma = calibration.gamma;
    device.min = calibration.min;
    status.devices.push_back(device);
  }
  m_mixer.Sent(status.colours);
  status.control.mqtt.clear();
  status.discovery = _DiscoveryStatus();
  m_outputs.Describe(status);
}
