#include "devices/device.h"
#include "mqtt.h"
#include "server.h"

void CServer::Status(_Status& status) const {
  status.address = Address();
  status.rate = m_config.rate;
  const _Client* driver = Driver();
  status.clients.clear();
  for (const _Client& c : m_clients) {
    if (c.gone || !c.ready)
      continue;
    _ClientStatus client;
    client.serial = c.serial;
    client.address = c.peer;
    client.priority = c.priority;
    client.driving = &c == driver;
    client.sync = c.sync;
    client.frames = c.frames;
    status.clients.push_back(client);
  }
  status.control.mqtt = m_mqtt ? m_mqtt->State() : "";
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
    status.devices.push_back(device);
  }
  status.colours.clear();
  if (driver && driver->hasColours)
    status.colours = driver->colours;
}
