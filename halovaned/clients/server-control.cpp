// The control core's commands, the CONTROL request that carries them, and a reload of
// the lights file.
#include "clock.h"
#include "devices/device.h"
#include "devices/hue/hue-bridges.h"
#include "log.h"
#include "server.h"

void CServer::HandleControl(_Client& c, const std::string& line) {
  // One blank after the word, as between any two; the JSON's own may be any.
  bool malformed = line.size() > 8 && line[8] == ' ';
  for (char ch : line)
    malformed = malformed || ch < 0x20 || ch > 0x7e;
  if (malformed) {
    Refuse(c, "malformed request " + protocol::Quote(line));
    return;
  }
  c.controls = true;
  if (HandleConfig(c, line.substr(8)))
    return;
  _Command command;
  std::string error;
  if (!ParseCommandJson(line.substr(8), command, error)) {
    Reply(c, "NO " + error);
    return;
  }
  if (command.command == "hue") {
    std::string answer;
    Reply(c, Hue(command, answer, error) == EControlResult::kDone ? "OK " + answer : "NO " + error);
    return;
  }
  if (Execute(command, error) != EControlResult::kDone) {
    Reply(c, "NO " + error);
    return;
  }
  _Status status;
  Status(status);
  Reply(c, "OK " + ControlJson(status));
}

EControlResult CServer::Execute(const _Command& c, std::string& error) {
  const int64_t now = MonotonicUs();
  const std::string& name = c.command;
  if (!CheckCommand(c, error))
    return EControlResult::kBadInput;
  if (name == "status" || name == "effects")
    return EControlResult::kDone;
  if (name == "hue") {
    std::string answer;
    return Hue(c, answer, error);
  }
  if (c.fade >= 0)
    m_mixer.SetCommandFade(static_cast<int64_t>(c.fade * 1e6));
  if (name == "on" || name == "off" || name == "toggle") {
    m_mixer.SetPower(name == "toggle" ? !m_mixer.Power() : name == "on", now);
  } else if (name == "brightness") {
    m_mixer.SetBrightness(c.percent, now);
  } else if (name == "colour") {
    m_mixer.HoldColour(c.priority, c.seconds, c.rgb, now);
  } else if (name == "effect") {
    if (!m_mixer.HoldEffect(c.priority, c.seconds, c.name, c.params, now, error))
      return EControlResult::kBadInput;
  } else if (name == "clear") {
    m_mixer.Clear(c.priority, now);
  } else if (name == "reload") {
    return Reload(error) ? EControlResult::kDone : EControlResult::kRefused;
  } else if (name == "device" || name == "calibrate") {
    CDevice* device = FindDevice(c.name);
    if (!device) {
      error = name + ": there is no device \"" + c.name + "\"";
      return EControlResult::kBadInput;
    }
    if (name == "calibrate")
      return Calibrate(*device, c.values, error);
    if (device->Enabled() != c.enable) {
      device->SetEnabled(c.enable);
      Log("device " + c.name + (c.enable ? ": enabled" : ": disabled, it gets no frames"));
      m_changes++;
    }
    return EControlResult::kDone;
  } else if (name == "locate" || name == "pattern") {
    // Shown at once and for a while only: nothing of it is kept over a restart.
    return m_mixer.ShowTest(name, c.name, c.seconds, now, error) ? EControlResult::kDone
                                                                 : EControlResult::kBadInput;
  }
  m_state.Changed();
  // The change shows from the next tick on; a client in sync brings it with its frame.
  return EControlResult::kDone;
}

CDevice* CServer::FindDevice(const std::string& name) const {
  for (size_t i = 0; i < m_devices.size(); i++)
    if (m_config.devices[i].name == name)
      return m_devices[i];
  return nullptr;
}

// Applies at once and is not saved: a reload or a restart gives the device its line's.
EControlResult CServer::Calibrate(CDevice& device,
                                  const std::vector<std::pair<std::string, double>>& values,
                                  std::string& error) {
  _Calibration calibration = device.Calibration().Values();
  for (const auto& v : values)
    if (!SetCalibration(calibration, v.first, v.second, error)) {
      error = "calibrate: " + error;
      return EControlResult::kBadInput;
    }
  if (calibration != device.Calibration().Values()) {
    device.Calibrate(calibration);
    m_changes++;
  }
  return EControlResult::kDone;
}

EControlResult CServer::Hue(const _Command& c, std::string& answer, std::string& error) {
  if (!CheckCommand(c, error))
    return EControlResult::kBadInput;
  return m_hue->Request(c.action, c.bridge, MonotonicUs(), answer, error)
             ? EControlResult::kDone
             : EControlResult::kRefused;
}

bool CServer::Reload(std::string& error) {
  if (m_configPath.empty()) {
    error = "reload: this server was given no lights file to read again";
    Log(error);
    return false;
  }
  _Config config;
  if (!LoadConfig(m_configPath, config, error)) {
    Log("reload refused, the running configuration stays: " + error);
    return false;
  }
  Apply(config);
  return true;
}

void CServer::Apply(const _Config& next) {
  const bool lightsChanged = m_config.lights != next.lights;
  const size_t oldCount = m_config.lights.size();
  // Where to listen and the web view's address stay as they were started.
  _Config config = next;
  config.httpHost = m_config.httpHost;
  config.httpPort = m_config.httpPort;
  std::vector<bool> enabled;
  std::vector<std::string> names;
  for (size_t i = 0; i < m_devices.size(); i++) {
    names.push_back(m_config.devices[i].name);
    enabled.push_back(m_devices[i]->Enabled());
  }
  m_config = config;
  m_lightsText = LightsText(m_config.lights);
  MakeDevices(m_outputs.TakeDevices());
  for (size_t i = 0; i < m_devices.size(); i++) {
    for (size_t j = 0; j < names.size(); j++)
      if (names[j] == m_config.devices[i].name)
        m_devices[i]->SetEnabled(enabled[j]);
  }
  m_outputs.SetBlankAfter(m_config.blankAfterMs);
  m_mixer.Reconfigure(MixerConfig(m_config), MonotonicUs());
  m_outputs.Reconfigure(m_config);
  if (lightsChanged) {
    for (_Client& c : m_clients) {
      if (c.gone || !c.ready)
        continue;
      c.listDue = true;
      c.oldLights = oldCount;
      c.hasColours = false;  // its colours are for the old lights
    }
  }
  m_changes++;
  Log("reloaded " + m_configPath + ": " + std::to_string(m_config.lights.size()) + " lights, " +
      std::to_string(m_config.devices.size()) + " devices" +
      (lightsChanged ? "; the lights changed, clients get the new list" : ""));
}

std::string CServer::LightsText(const std::vector<protocol::_Light>& lights) {
  std::string text = "LIGHTS " + std::to_string(lights.size()) + "\n";
  for (const protocol::_Light& light : lights)
    text += protocol::FormatLight(light) + "\n";
  return text;
}

void CServer::SendLights(_Client& c) {
  c.listDue = false;
  // The whole list in one write, whatever the number of lights.
  c.out += m_lightsText;
  Flush(c);
}
