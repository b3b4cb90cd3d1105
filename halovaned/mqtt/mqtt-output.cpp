// The MQTT output: the broker's events in, the control core's state out.
#include <map>
#include <string>
#include <vector>

#include "cause-log.h"
#include "config.h"
#include "home-assistant.h"
#include "log.h"
#include "mqtt-link.h"
#include "mqtt.h"

#ifndef HALOVANE_VERSION
#define HALOVANE_VERSION "unknown"
#endif
#ifndef HALOVANE_SUPPORT_URL
#define HALOVANE_SUPPORT_URL ""
#endif

namespace {

// At most five states a second, and one discovery.
const int64_t kStateGapUs = 200000;
const int64_t kDiscoveryGapUs = 1000000;

class CMqttOutput : public CMqtt {
 public:
  CMqttOutput(CControl& control, const _MqttNames& names, const std::string& broker)
      : m_control(control), m_names(names), m_bad("mqtt: ignored: ") {
    m_state = "connecting to " + broker;
  }

  bool Start(const _MqttSettings& settings, std::string& error) {
    return m_link.Start(settings, error);
  }

  const std::string& State() const override { return m_state; }
  void Describe(_Status& status) const override { status.control.mqtt = m_state; }
  void Show(const _Frame& frame) override { (void)frame; }

  int Watch(short& events) override {
    events = POLLIN;
    return m_link.Fd();
  }

  void Ready(int fd, short revents, int64_t nowUs) override {
    (void)fd, (void)revents;
    m_link.Take(m_events);
    for (const _MqttEvent& e : m_events) {
      switch (e.kind) {
        case _MqttEvent::kConnected:
          m_connected = true;
          SetState("connected to " + e.text);
          m_published.clear();
          m_lastState.clear();
          m_rediscover = false;
          m_lastDiscoveryUs = nowUs;
          PublishDiscovery();
          PublishState(nowUs);
          break;
        case _MqttEvent::kDown:
          m_connected = false;
          SetState("not connected: " + e.text);
          break;
        case _MqttEvent::kMessage:
          if (e.size > kMaxSetPayload)
            m_bad.Report(
                "larger than 16 KiB",
                e.text + ": payload larger than 16 KiB (" + std::to_string(e.size) + " bytes)",
                nowUs);
          else
            Received(e.text, e.payload, nowUs);
          break;
      }
    }
  }

  int64_t Service(int64_t nowUs) override {
    if (!m_connected)
      return -1;
    int64_t next = -1;
    if (m_rediscover) {
      const int64_t due = m_lastDiscoveryUs + kDiscoveryGapUs;
      if (nowUs >= due) {
        m_rediscover = false;
        m_lastDiscoveryUs = nowUs;
        PublishDiscovery();
        // Home Assistant forgets what was not retained: say it all again.
        m_lastState.clear();
        m_published.clear();
        m_stateOwed = true;
      } else {
        next = due;
      }
    }
    if (m_stateOwed || m_control.Changes() != m_seenChanges) {
      const int64_t due = m_lastPublishUs + kStateGapUs;
      if (nowUs < due)
        return Earliest(next, due);
      PublishState(nowUs);
    }
    return next;
  }

  void Stop() override { m_link.Stop(1000); }

  // The devices may differ after a reload: Home Assistant hears of them at once, and
  // forgets the switches of devices that are gone (an empty retained config).
  void Reconfigure(const _Config& config) override {
    if (!m_connected)
      return;
    for (const std::string& name : m_discovered) {
      bool kept = false;
      for (const _DeviceConfig& d : config.devices)
        kept = kept || d.name == name;
      if (kept)
        continue;
      if (!m_names.prefix.empty())
        m_link.Publish(m_names.SwitchConfigTopic(name), "", true);
      m_link.Publish(m_names.DeviceState(name), "", true);
    }
    PublishDiscovery();
    // Each device's switch state, on the next turn.
    m_published.clear();
    m_stateOwed = true;
  }

 private:
  void SetState(const std::string& state) {
    if (state == m_state)
      return;
    m_state = state;
    Log("mqtt: " + state);
  }

  void PublishDiscovery() {
    if (m_names.prefix.empty())
      return;
    _Status status;
    m_control.Status(status);
    m_link.Publish(m_names.LightConfigTopic(), LightConfigJson(m_names, status.control.effects),
                   true);
    m_discovered.clear();
    for (const _DeviceStatus& d : status.devices) {
      m_link.Publish(m_names.SwitchConfigTopic(d.name), SwitchConfigJson(m_names, d.name), true);
      m_discovered.push_back(d.name);
    }
  }

  void PublishState(int64_t nowUs) {
    m_stateOwed = false;
    m_seenChanges = m_control.Changes();
    m_lastPublishUs = nowUs;
    _Status status;
    m_control.Status(status);
    Remember(status.control, m_memory);
    const std::string state = LightStateJson(status.control, m_memory);
    if (state != m_lastState && m_link.Publish(m_names.State(), state, true))
      m_lastState = state;
    for (const _DeviceStatus& d : status.devices) {
      auto found = m_published.find(d.name);
      if (found != m_published.end() && found->second == d.enabled)
        continue;
      if (m_link.Publish(m_names.DeviceState(d.name), d.enabled ? "ON" : "OFF", true))
        m_published[d.name] = d.enabled;
    }
  }

  void Execute(const _Command& command, int64_t nowUs) {
    std::string error;
    if (m_control.Execute(command, error) != EControlResult::kDone)
      m_bad.Report("refused " + command.command, command.command + ": " + error, nowUs);
  }

  void Received(const std::string& topic, const std::string& payload, int64_t nowUs) {
    if (topic == m_names.Set()) {
      _Status status;
      m_control.Status(status);
      Remember(status.control, m_memory);
      std::vector<_Command> commands;
      std::string cause, detail;
      if (!TranslateSet(payload, status.control, m_memory, commands, cause, detail)) {
        m_bad.Report(cause, topic + ": " + detail, nowUs);
        return;
      }
      for (const _Command& c : commands)
        Execute(c, nowUs);
      return;
    }
    if (!m_names.prefix.empty() && topic == m_names.StatusTopic()) {
      // Home Assistant came (back). A flood of these costs one discovery a second.
      if (payload == "online")
        m_rediscover = true;
      return;
    }
    if (!payload.empty() && Stale(topic)) {
      // Retained for a device this server no longer has, from before a restart or a
      // reload while the broker was away: Home Assistant forgets it.
      m_link.Publish(topic, "", true);
      return;
    }
    const std::string device = m_names.DeviceOfSet(topic);
    if (device.empty())
      return;
    bool enable = true;
    if (!TranslateSwitch(payload, enable)) {
      m_bad.Report("switch payload", topic + ": not ON or OFF", nowUs);
      return;
    }
    _Status status;
    m_control.Status(status);
    bool known = false;
    for (const _DeviceStatus& d : status.devices)
      known = known || d.name == device;
    if (!known) {
      m_bad.Report("unknown device", topic + ": no device \"" + device + "\"", nowUs);
      return;
    }
    _Command c;
    c.command = "device";
    c.name = device;
    c.enable = enable;
    Execute(c, nowUs);
  }

  // A device's retained switch config or state, of a device there is not.
  bool Stale(const std::string& topic) const {
    const std::string config = m_names.prefix.empty() ? "" : m_names.DiscoveryIdOfSwitch(topic);
    const std::string state = m_names.DeviceOfState(topic);
    if (config.empty() && state.empty())
      return false;
    _Status status;
    m_control.Status(status);
    for (const _DeviceStatus& d : status.devices)
      if ((!config.empty() && DiscoveryId(d.name) == config) || d.name == state)
        return false;
    return true;
  }

  CControl& m_control;
  _MqttNames m_names;
  CMqttLink m_link;
  CCauseLog m_bad;
  std::string m_state;
  bool m_connected = false;
  uint64_t m_seenChanges = 0;
  int64_t m_lastPublishUs = 0;
  bool m_stateOwed = false;   // published again whether or not it changed
  bool m_rediscover = false;  // Home Assistant asked for the discovery
  int64_t m_lastDiscoveryUs = 0;
  std::string m_lastState;
  _LightMemory m_memory;
  std::map<std::string, bool> m_published;  // each device's switch as published
  std::vector<std::string> m_discovered;    // the devices whose switches were announced
  std::vector<_MqttEvent> m_events;
};

}  // namespace

std::unique_ptr<CMqtt> MakeMqtt(const _MqttConfig& config, CControl& control,
                                const std::string& pageUrl, std::string& error) {
  _MqttNames names;
  names.id = config.id.empty() ? DefaultMqttId() : config.id;
  names.prefix = config.prefix;
  names.version = HALOVANE_VERSION;
  names.supportUrl = HALOVANE_SUPPORT_URL;
  names.pageUrl = pageUrl;
  _MqttSettings settings;
  settings.host = config.host;
  settings.port = config.Port();
  settings.clientId = "halovane-" + names.id;
  settings.user = config.user;
  settings.tlsCa = config.tlsCa;
  settings.password = config.password;
  settings.willTopic = names.Availability();
  settings.maxMessage = kMaxSetPayload;
  // The retained states and switches too, so that those of devices gone are cleared.
  settings.subscriptions = {names.Set(), names.DeviceSet("+"), names.DeviceState("+")};
  if (!names.prefix.empty()) {
    settings.subscriptions.push_back(names.StatusTopic());
    settings.subscriptions.push_back(names.SwitchConfigs());
  }
  std::unique_ptr<CMqttOutput> output(new CMqttOutput(control, names, BrokerText(settings)));
  if (!output->Start(settings, error))
    return nullptr;
  return std::unique_ptr<CMqtt>(output.release());
}
