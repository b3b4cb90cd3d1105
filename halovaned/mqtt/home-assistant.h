#pragma once

// What Home Assistant's MQTT light (JSON schema) and switch speak, and our commands:
// the state we publish, the `set` payloads we take, and the discovery configs. Pure
// text in and out, so that all of it is tested without a broker.

#include <string>
#include <vector>

#include "command.h"
#include "status.h"

// Payloads larger than this are refused unread.
const size_t kMaxSetPayload = 16 * 1024;

// The names one server has on MQTT.
struct _MqttNames {
  std::string id;       // halovane/ID/...
  std::string prefix;   // the discovery prefix; empty: no discovery
  std::string version;  // for the device block

  std::string Base() const { return "halovane/" + id + "/"; }
  std::string Availability() const { return Base() + "availability"; }
  std::string State() const { return Base() + "state"; }
  std::string Set() const { return Base() + "set"; }
  std::string DeviceState(const std::string& device) const {
    return Base() + "device/" + device + "/state";
  }
  std::string DeviceSet(const std::string& device) const {
    return Base() + "device/" + device + "/set";
  }
  // The device named by a DeviceSet topic, or "" for another topic.
  std::string DeviceOfSet(const std::string& topic) const;

  std::string LightConfigTopic() const;
  std::string SwitchConfigTopic(const std::string& device) const;
  std::string StatusTopic() const { return prefix + "/status"; }
};

// Discovery's object ids allow letters, digits, '_' and '-' only.
std::string DiscoveryId(const std::string& name);

// The light's state: {"state":"ON","brightness":255,"color_mode":"rgb",...}.
std::string LightStateJson(const _ControlStatus& control);

// A `set` payload as the commands that carry it out, in order. False with `cause`, a
// short reason that is the same for every payload wrong in the same way (for a log
// that says each once), and `detail`; then nothing is to be done.
bool TranslateSet(const std::string& payload, const std::vector<_EffectInfo>& effects,
                  std::vector<_Command>& commands, std::string& cause, std::string& detail);
// A switch's ON or OFF.
bool TranslateSwitch(const std::string& payload, bool& enable);

std::string LightConfigJson(const _MqttNames& names, const std::vector<_EffectInfo>& effects);
std::string SwitchConfigJson(const _MqttNames& names, const std::string& device);
