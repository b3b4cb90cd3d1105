#include "clock.h"
#include "devices/device.h"
#include "server.h"

void CServer::Status(_Status& status) const {
  status.address = Address();
  status.rate = m_config.rate;
  const int64_t now = MonotonicUs();
  std::vector<_ClientOffer> offers;
  status.clients.clear();
  for (const _Client& c : m_clients) {
    if (c.gone || !c.ready)
      continue;
    _ClientStatus client;
    client.serial = c.serial;
    client.address = c.peer;
    client.priority = c.priority;
    client.sync = c.sync;
    client.frames = c.frames;
    status.clients.push_back(client);
    if (c.hasColours)
      offers.push_back(Offer(c));
  }
  const _Client* driver = Driver();
  _ClientOffer best;
  if (driver)
    best = Offer(*driver);
  m_mixer.Status(offers, driver ? &best : nullptr, now, status.control);
  // The client that drives is the winning source, when a client wins.
  for (const _SourceStatus& s : status.control.sources)
    for (_ClientStatus& c : status.clients)
      if (s.winning && s.kind == "client" && s.name == c.address)
        c.driving = true;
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
    status.devices.push_back(device);
  }
  status.colours = m_mixer.Sent();
}
