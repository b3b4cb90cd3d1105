#include "home-assistant.h"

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

bool ParseHex(const std::string& text, protocol::_Rgb& rgb) {
  if (text.size() != 6)
    return false;
  unsigned value = 0;
  for (char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= c - '0';
    else if (c >= 'a' && c <= 'f')
      value |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value |= c - 'A' + 10;
    else
      return false;
  }
  rgb.r = value >> 16;
  rgb.g = (value >> 8) & 0xFF;
  rgb.b = value & 0xFF;
  return true;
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

}  // namespace

std::string _MqttNames::DeviceOfSet(const std::string& topic) const {
  const std::string head = Base() + "device/";
  const std::string tail = "/set";
  if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
      topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  const std::string name = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  return name.find('/') == std::string::npos ? name : "";
}

std::string _MqttNames::LightConfigTopic() const {
  return prefix + "/light/halovane_" + DiscoveryId(id) + "/lights/config";
}

std::string _MqttNames::SwitchConfigTopic(const std::string& device) const {
  return prefix + "/switch/halovane_" + DiscoveryId(id) + "/" + DiscoveryId(device) + "/config";
}

std::string DiscoveryId(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      c = '_';
  return out;
}

std::string LightStateJson(const _ControlStatus& control) {
  std::string out = "{";
  AppendMember(out, "state", control.power ? "ON" : "OFF");
  AppendKey(out, "brightness");
  out += std::to_string(static_cast<int>(std::lround(control.brightness * 255 / 100.0)));
  AppendMember(out, "color_mode", "rgb");
  const _SourceStatus* winner = nullptr;
  for (const _SourceStatus& s : control.sources)
    if (s.winning)
      winner = &s;
  protocol::_Rgb rgb;
  if (winner && winner->kind == "colour" && ParseHex(winner->name, rgb)) {
    AppendKey(out, "color");
    out += "{\"r\":" + std::to_string(rgb.r) + ",\"g\":" + std::to_string(rgb.g) +
           ",\"b\":" + std::to_string(rgb.b) + "}";
    // A plain colour is no effect.
    AppendKey(out, "effect");
    out += "null";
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

bool TranslateSet(const std::string& payload, const std::vector<_EffectInfo>& effects,
                  std::vector<_Command>& commands, std::string& cause, std::string& detail) {
  commands.clear();
  if (payload.size() > kMaxSetPayload)
    return Refuse(cause, detail, "payload larger than 16 KiB",
                  std::to_string(payload.size()) + " bytes");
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
    for (const _EffectInfo& info : effects)
      known = known || info.name == e->String();
    if (!known)
      return Refuse(cause, detail, "unknown effect", e->String());
    effect = e->String();
  }

  if (power == 1) {
    _Command on;
    on.command = "on";
    commands.push_back(on);
  }
  if (brightness >= 0) {
    _Command c;
    c.command = "brightness";
    c.percent = static_cast<int>(std::lround(brightness * 100 / 255.0));
    commands.push_back(c);
  }
  if (hasColour) {
    _Command c;
    c.command = "colour";
    c.rgb = rgb;
    commands.push_back(c);
  }
  if (effect == kAmbient) {
    _Command c;
    c.command = "clear";
    c.priority = -1;
    commands.push_back(c);
  } else if (!effect.empty()) {
    _Command c;
    c.command = "effect";
    c.name = effect;
    commands.push_back(c);
  }
  // Last, so that what else came is kept for when the lights come on again.
  if (power == 0) {
    _Command off;
    off.command = "off";
    commands.push_back(off);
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
  out += "}";
}

}  // namespace

std::string LightConfigJson(const _MqttNames& names, const std::vector<_EffectInfo>& effects) {
  std::string out = "{";
  AppendMember(out, "schema", "json");
  AppendCommon(out, names, "Lights", "halovane_" + DiscoveryId(names.id) + "_lights");
  AppendMember(out, "command_topic", names.Set());
  AppendMember(out, "state_topic", names.State());
  AppendKey(out, "brightness");
  out += "true";
  AppendKey(out, "brightness_scale");
  out += "255";
  AppendKey(out, "supported_color_modes");
  out += "[\"rgb\"]";
  AppendKey(out, "effect");
  out += "true";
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
