#pragma once

// Home automation over MQTT: the lights as a Home Assistant light and each device as a
// switch, one more caller of the control core. An output of the server, so that all of
// it but the broker's link runs on the server's thread.

#include <memory>
#include <string>

#include "control.h"
#include "mqtt-config.h"
#include "output.h"

class CMqtt : public COutput {
 public:
  // "connected to HOST:PORT" or why not, for `_ControlStatus::mqtt`.
  virtual const std::string& State() const = 0;
};

// Null with a reason when the link can't be started, or when this server was built
// without MQTT. The password is the one LoadConfig read from the password file.
// `pageUrl`: the web view for Home Assistant's link to it (ConfigurationUrl), empty for
// none.
std::unique_ptr<CMqtt> MakeMqtt(const _MqttConfig& config, CControl& control,
                                const std::string& pageUrl, std::string& error);
