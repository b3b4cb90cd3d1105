#include "home-assistant.h"

#include <algorithm>
#include <cmath>

#include "json-value.h"
#include "json.h"

namespace {

const char* const kAmbient = "ambient";

void AppendKey(std::string& out, const char* key) {
  if (out.back() != '{')
    out += ',';
  AppendJsonString(out, key);
  out += ':';
}

void AppendMember(std::string& out, const char* key, const std::string& value) {
  AppendKey(out, key);
  AppendJsonString(out, value);
}

void AppendLiteral(std::string& out, const char* key, const char* literal) {
  AppendKey(out, key);
  out += literal;
}

// An integer in [0, max], as JSON numbers carry it.
bool WholeNumber(const CJsonValue& value, int max, int& out) {
  if (value.Type() != CJsonValue::EType::kNumber || value.Number() < 0 || value.Number() > max ||
      value.Number() != std::floor(value.Number()))
    return false;
  out = static_cast<int>(value.Number());
  return true;
}

bool Refuse(std::string& cause, std::string& detail, const std::string& why,
            const std::string& more = "") {
  cause = why;
  detail = more.empty() ? why : why + ": " + more;
  return false;
}

// The name between `head` and `tail` in `topic`, with no '/' in it; "" when it is not.
std::string Between(const std::string& topic, const std::string& head, const std::string& tail) {
  if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
      topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  const std::string name = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  return name.find('/') == std::string::npos ? name : "";
}

const _SourceStatus* Winner(const _ControlStatus& control) {
  for (const _SourceStatus& s : control.sources)
    if (s.winning)
      return &s;
  return nullptr;
}

// The colour of a winning colour source.
bool WinningColour(const _ControlStatus& control, protocol::_Rgb& rgb) {
  const _SourceStatus* winner = Winner(control);
  return winner && winner->kind == "colour" && ParseHexColour(winner->name, rgb);
}

// Our per cent as Home Assistant's brightness: as it was set where that set it.
int Brightness(int percent, const _LightMemory& memory) {
  if (memory.brightness >= 0 && memory.percent == percent)
    return memory.brightness;
  return BrightnessOfPercent(percent);
}

}  // namespace

std::string _MqttNames::DeviceOfSet(const std::string& topic) const {
  return Between(topic, Base() + "device/", "/set");
}

std::string _MqttNames::DeviceOfState(const std::string& topic) const {
  return Between(topic, Base() + "device/", "/state");
}

std::string _MqttNames::LightConfigTopic() const {
  return prefix + "/light/halovane_" + DiscoveryId(id) + "/lights/config";
}

std::string _MqttNames::DiscoveryIdOfSwitch(const std::string& topic) const {
  return Between(topic, SwitchHead(), "/config");
}

std::string DiscoveryId(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      c = '_';
  return out;
}

int PercentOfBrightness(int brightness) {
  if (brightness <= 0)
    return 0;
  return std::max(1, static_cast<int>(std::lround(brightness * 100 / 255.0)));
}

int BrightnessOfPercent(int percent) {
  if (percent <= 0)
    return 0;
  return std::max(1, static_cast<int>(std::lround(percent * 255 / 100.0)));
}

void Remember(const _ControlStatus& control, _LightMemory& memory) {
  if (control.brightness > 0)
    memory.litPercent = control.brightness;
  WinningColour(control, memory.colour);
}

std::string LightStateJson(const _ControlStatus& control, const _LightMemory& memory) {
  std::string out = "{";
  // At brightness 0 the lights are dark whatever the power says.
  const bool lit = control.power && control.brightness > 0;
  AppendMember(out, "state", lit ? "ON" : "OFF");
  // Home Assistant ignores a brightness of 0: dark, it shows the one ON brings back.
  AppendKey(out, "brightness");
  out += std::to_string(
      Brightness(control.brightness > 0 ? control.brightness : memory.litPercent, memory));
  AppendMember(out, "color_mode", "rgb");
  protocol::_Rgb rgb = memory.colour;
  const bool colour = WinningColour(control, rgb);
  AppendKey(out, "color");
  out += "{\"r\":" + std::to_string(rgb.r) + ",\"g\":" + std::to_string(rgb.g) +
         ",\"b\":" + std::to_string(rgb.b) + "}";
  const _SourceStatus* winner = Winner(control);
  if (colour) {
    // A plain colour is no effect.
    AppendLiteral(out, "effect", "null");
  } else if (winner && winner->kind == "effect") {
    AppendMember(out, "effect", winner->name);
  } else if (control.fallbackShowing && control.fallbackShow.compare(0, 7, "effect:") == 0) {
    AppendMember(out, "effect", control.fallbackShow.substr(7));
  } else {
    // The picture drives the lights, or will as soon as a client sends one.
    AppendMember(out, "effect", kAmbient);
  }
  out += "}";
  return out;
}

bool TranslateSet(const std::string& payload, const _ControlStatus& control, _LightMemory& memory,
                  std::vector<_Command>& commands, std::string& cause, std::string& detail) {
  commands.clear();
  CJsonValue root;
  std::string error;
  if (!CJsonValue::Parse(payload, root, error))
    return Refuse(cause, detail, "not JSON", error);
  if (root.Type() != CJsonValue::EType::kObject)
    return Refuse(cause, detail, "not a JSON object");

  // Every field is checked before anything is done, so a bad one changes nothing.
  int power = -1;  // -1: not asked
  const CJsonValue* state = root.Find("state");
  if (state) {
    if (state->Type() != CJsonValue::EType::kString ||
        (state->String() != "ON" && state->String() != "OFF"))
      return Refuse(cause, detail, "state is not \"ON\" or \"OFF\"");
    power = state->String() == "ON";
  }
  int brightness = -1;
  const CJsonValue* b = root.Find("brightness");
  if (b && !WholeNumber(*b, 255, brightness))
    return Refuse(cause, detail, "brightness is not a whole number 0 to 255");
  bool hasColour = false;
  protocol::_Rgb rgb;
  const CJsonValue* colour = root.Find("color");
  if (colour) {
    if (colour->Type() != CJsonValue::EType::kObject)
      return Refuse(cause, detail, "color is not an object {r,g,b}");
    uint8_t* channels[3] = {&rgb.r, &rgb.g, &rgb.b};
    const char* names[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; i++) {
      const CJsonValue* c = colour->Find(names[i]);
      int value = 0;
      if (!c || !WholeNumber(*c, 255, value))
        return Refuse(cause, detail, "color needs r, g and b, whole numbers 0 to 255");
      *channels[i] = static_cast<uint8_t>(value);
    }
    hasColour = true;
  }
  std::string effect;
  const CJsonValue* e = root.Find("effect");
  if (e) {
    if (e->Type() != CJsonValue::EType::kString)
      return Refuse(cause, detail, "effect is not a string");
    bool known = e->String() == kAmbient;
    for (const _EffectInfo& info : control.effects)
      known = known || info.name == e->String();
    if (!known)
      return Refuse(cause, detail, "unknown effect", e->String());
    effect = e->String();
  }
  double fade = -1;  // the lights file's
  const CJsonValue* t = root.Find("transition");
  if (t) {
    if (t->Type() != CJsonValue::EType::kNumber)
      return Refuse(cause, detail, "transition is not a number of seconds");
    fade = std::max(0.0, std::min(kMaxFade, t->Number()));
  }

  const auto add = [&commands, fade](_Command c) {
    c.fade = fade;
    commands.push_back(c);
  };
  _Command c;
  if (power == 1) {
    c.command = "on";
    add(c);
  }
  // Lights that are dark at brightness 0 come on at the last brightness they had.
  if (brightness < 0 && power == 1 && control.brightness == 0) {
    c.command = "brightness";
    c.percent = memory.litPercent;
    add(c);
  }
  if (brightness >= 0) {
    c.command = "brightness";
    c.percent = PercentOfBrightness(brightness);
    add(c);
    memory.brightness = brightness;
    memory.percent = c.percent;
  }
  if (hasColour) {
    c = _Command();
    c.command = "colour";
    c.rgb = rgb;
    add(c);
  }
  if (effect == kAmbient) {
    c = _Command();
    c.command = "clear";
    c.priority = -1;
    add(c);
  } else if (!effect.empty()) {
    c = _Command();
    c.command = "effect";
    c.name = effect;
    add(c);
  }
  // Last, so that what else came is kept for when the lights come on again.
  if (power == 0) {
    c = _Command();
    c.command = "off";
    add(c);
  }
  return true;
}

bool TranslateSwitch(const std::string& payload, bool& enable) {
  if (payload != "ON" && payload != "OFF")
    return false;
  enable = payload == "ON";
  return true;
}

namespace {

void AppendCommon(std::string& out, const _MqttNames& names, const std::string& name,
                  const std::string& uniqueId) {
  AppendMember(out, "name", name);
  AppendMember(out, "unique_id", uniqueId);
  AppendMember(out, "availability_topic", names.Availability());
  AppendMember(out, "payload_available", "online");
  AppendMember(out, "payload_not_available", "offline");
  AppendLiteral(out, "qos", "1");
  AppendKey(out, "device");
  out += "{";
  AppendKey(out, "identifiers");
  out += "[";
  AppendJsonString(out, "halovane_" + DiscoveryId(names.id));
  out += "]";
  AppendMember(out, "name", "halovane " + names.id);
  AppendMember(out, "model", "halovaned");
  AppendMember(out, "manufacturer", "halovane-grab");
  AppendMember(out, "sw_version", names.version);
  if (!names.pageUrl.empty())
    AppendMember(out, "configuration_url", names.pageUrl);
  out += "}";
  AppendKey(out, "origin");
  out += "{";
  AppendMember(out, "name", "halovaned");
  AppendMember(out, "sw_version", names.version);
  if (!names.supportUrl.empty())
    AppendMember(out, "support_url", names.supportUrl);
  out += "}";
}

}  // namespace

std::string LightConfigJson(const _MqttNames& names, const std::vector<_EffectInfo>& effects) {
  std::string out = "{";
  AppendMember(out, "schema", "json");
  AppendCommon(out, names, "Lights", "halovane_" + DiscoveryId(names.id) + "_lights");
  AppendMember(out, "command_topic", names.Set());
  AppendMember(out, "state_topic", names.State());
  AppendLiteral(out, "brightness", "true");
  AppendLiteral(out, "brightness_scale", "255");
  AppendLiteral(out, "supported_color_modes", "[\"rgb\"]");
  AppendLiteral(out, "transition", "true");
  AppendLiteral(out, "flash", "false");
  AppendLiteral(out, "effect", "true");
  AppendKey(out, "effect_list");
  out += "[";
  AppendJsonString(out, kAmbient);
  for (const _EffectInfo& info : effects) {
    out += ",";
    AppendJsonString(out, info.name);
  }
  out += "]}";
  return out;
}

std::string SwitchConfigJson(const _MqttNames& names, const std::string& device) {
  std::string out = "{";
  AppendCommon(out, names, "Device " + device,
               "halovane_" + DiscoveryId(names.id) + "_device_" + DiscoveryId(device));
  AppendMember(out, "command_topic", names.DeviceSet(device));
  AppendMember(out, "state_topic", names.DeviceState(device));
  AppendMember(out, "payload_on", "ON");
  AppendMember(out, "payload_off", "OFF");
  out += "}";
  return out;
}
