#pragma once

// What Home Assistant's MQTT light (JSON schema) and switch speak, and our commands:
// the state we publish, the `set` payloads we take, and the discovery configs. Pure
// text in and out, so that all of it is tested without a broker.

#include <string>
#include <vector>

#include "command.h"
#include "status.h"

// Payloads larger than this are never read.
const size_t kMaxSetPayload = 16 * 1024;

// Discovery's object ids allow letters, digits, '_' and '-' only.
std::string DiscoveryId(const std::string& name);

// The names one server has on MQTT.
struct _MqttNames {
  std::string id;          // halovane/ID/...
  std::string prefix;      // the discovery prefix; empty: no discovery
  std::string version;     // for the device and origin blocks
  std::string supportUrl;  // the project's, for the origin block; empty: none
  std::string pageUrl;     // the web view where others reach it; empty: none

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
  // The device a DeviceSet or DeviceState topic names, or "" for another topic.
  std::string DeviceOfSet(const std::string& topic) const;
  std::string DeviceOfState(const std::string& topic) const;

  std::string LightConfigTopic() const;
  std::string SwitchConfigTopic(const std::string& device) const {
    return SwitchHead() + DiscoveryId(device) + "/config";
  }
  // Every switch's config topic, as a subscription.
  std::string SwitchConfigs() const { return SwitchHead() + "+/config"; }
  // The discovery id of the device a SwitchConfigTopic names, or "" for another topic.
  std::string DiscoveryIdOfSwitch(const std::string& topic) const;
  std::string StatusTopic() const { return prefix + "/status"; }
  std::string SwitchHead() const { return prefix + "/switch/halovane_" + DiscoveryId(id) + "/"; }
};

// Home Assistant's brightness, 1 to 255, and our per cent: 1 is the dimmest light that
// is still on, 1 %; 0 is 0 both ways.
int PercentOfBrightness(int brightness);
int BrightnessOfPercent(int percent);

// What the state alone does not say: the brightness as Home Assistant last set it, so
// that it comes back unchanged, and what to show while the lights are dark or show no
// colour of their own.
struct _LightMemory {
  int brightness = -1;                   // the last set through MQTT, 0 to 255; -1: none
  int percent = -1;                      // what that brightness was carried out as
  int litPercent = 100;                  // the last brightness above 0
  protocol::_Rgb colour{255, 255, 255};  // the last colour that showed; white before any
};

// Takes the last brightness above 0 and the colour that shows into `memory`.
void Remember(const _ControlStatus& control, _LightMemory& memory);

// The light's state: {"state":"ON","brightness":255,"color_mode":"rgb","color":{...},...}.
std::string LightStateJson(const _ControlStatus& control, const _LightMemory& memory);

// A `set` payload as the commands that carry it out, in order; `memory` learns the
// brightness it sets. False with `cause`, a short reason that is the same for every
// payload wrong in the same way (for a log that says each once), and `detail`; then
// nothing is to be done and `memory` is as it was.
bool TranslateSet(const std::string& payload, const _ControlStatus& control, _LightMemory& memory,
                  std::vector<_Command>& commands, std::string& cause, std::string& detail);
// A switch's ON or OFF.
bool TranslateSwitch(const std::string& payload, bool& enable);

std::string LightConfigJson(const _MqttNames& names, const std::vector<_EffectInfo>& effects);
std::string SwitchConfigJson(const _MqttNames& names, const std::string& device);
