#include "command.h"

#include <cmath>
#include <cstdio>

#include "colour-names.h"
#include "hex.h"
#include "json-value.h"

namespace {

const char* const kCommands[] = {"status", "on",     "off",     "toggle",    "brightness",
                                 "colour", "effect", "effects", "clear",     "reload",
                                 "device", "locate", "pattern", "calibrate", "hue"};

bool KnownCommand(const std::string& name, std::string& error) {
  for (const char* k : kCommands)
    if (name == k)
      return true;
  error = "unknown command \"" + name +
          "\" (commands are status, on, off, toggle, brightness, colour, effect, effects, "
          "clear, reload, device, locate, pattern, calibrate, hue)";
  return false;
}

// The keys each command takes beside "command".
const char* KeysOf(const std::string& command) {
  if (command == "brightness")
    return " percent ";
  if (command == "colour")
    return " rgb priority seconds ";
  if (command == "effect")
    return " name params priority seconds ";
  if (command == "clear")
    return " priority ";
  if (command == "device")
    return " name enabled ";
  if (command == "locate" || command == "pattern")
    return " name seconds ";
  if (command == "calibrate")
    return " name red green blue gamma min ";
  if (command == "hue")
    return " action bridge ";
  return " ";
}

// The commands that name what they act on.
bool Named(const std::string& command) {
  return command == "effect" || command == "device" || command == "locate" ||
         command == "pattern" || command == "calibrate";
}

// Whole numbers the reader takes before CheckCommand says whether they are in range.
const long long kWide = 1000000000;

// A number of a parameter given as JSON, as the text a command line would have given.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

bool ParseHexColour(const std::string& text, protocol::_Rgb& rgb) {
  std::vector<uint8_t> bytes;
  if (text.size() != 6 || !ParseHexBytes(text, bytes))
    return false;
  rgb.r = bytes[0];
  rgb.g = bytes[1];
  rgb.b = bytes[2];
  return true;
}

std::string HexColour(const protocol::_Rgb& rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", rgb.r, rgb.g, rgb.b);
  return text;
}

bool ParseCommandJson(const std::string& text, _Command& command, std::string& error) {
  CJsonValue json;
  if (!CJsonValue::Parse(text, json, error)) {
    error = "not JSON: " + error;
    return false;
  }
  if (!json.IsObject()) {
    error = "a command is a JSON object, such as {\"command\":\"on\"}";
    return false;
  }
  const CJsonValue* name = json.Find("command");
  if (!name || !name->IsString()) {
    error = "the object has no \"command\" string";
    return false;
  }
  _Command c;
  c.command = name->String();
  if (!KnownCommand(c.command, error))
    return false;
  const std::string keys = KeysOf(c.command);
  for (const auto& member : json.Members())
    if (member.first != "command" && keys.find(" " + member.first + " ") == std::string::npos) {
      error = c.command + ": unknown key \"" + member.first + "\"";
      return false;
    }
  long long number = 0;
  if (c.command == "brightness") {
    const CJsonValue* percent = json.Find("percent");
    if (!percent || !percent->Whole(-kWide, kWide, number)) {
      error = "brightness: \"percent\" must be a whole number 0 to 100";
      return false;
    }
    c.percent = static_cast<int>(number);
  }
  if (c.command == "colour") {
    const CJsonValue* rgb = json.Find("rgb");
    if (!rgb || !rgb->IsString() || !ParseColour(rgb->String(), c.rgb)) {
      error = "colour: \"rgb\" must be six hex digits rrggbb or a colour name";
      return false;
    }
  }
  if (c.command == "clear")
    c.priority = -1;
  if (const CJsonValue* priority = json.Find("priority")) {
    if (!priority->Whole(-kWide, kWide, number)) {
      error =
          c.command + ": \"priority\" must be a whole number 0 to " + std::to_string(kMaxPriority);
      return false;
    }
    c.priority = static_cast<int>(number);
  }
  if (c.command == "locate" || c.command == "pattern")
    c.seconds = c.command == "locate" ? kLocateSeconds : kPatternSeconds;
  if (const CJsonValue* seconds = json.Find("seconds")) {
    if (!seconds->IsNumber()) {
      error = c.command + ": \"seconds\" must be a number, 0 for no limit";
      return false;
    }
    c.seconds = seconds->Number();
  }
  if (Named(c.command)) {
    const CJsonValue* n = json.Find("name");
    if (!n || !n->IsString()) {
      error = c.command + ": \"name\" must be a string";
      return false;
    }
    c.name = n->String();
  }
  if (const CJsonValue* params = json.Find("params")) {
    if (!params->IsObject()) {
      error = "effect: \"params\" must be an object of KEY: VALUE";
      return false;
    }
    for (const auto& p : params->Members()) {
      if (p.second.IsString()) {
        c.params.emplace_back(p.first, p.second.String());
      } else if (p.second.IsNumber()) {
        c.params.emplace_back(p.first, NumberText(p.second.Number()));
      } else {
        error = "effect: the value of \"" + p.first + "\" must be a string or a number";
        return false;
      }
    }
  }
  if (c.command == "calibrate") {
    for (const auto& member : json.Members()) {
      if (member.first == "command" || member.first == "name")
        continue;
      if (!member.second.IsNumber()) {
        error = "calibrate: \"" + member.first + "\" must be a number";
        return false;
      }
      c.values.emplace_back(member.first, member.second.Number());
    }
  }
  if (c.command == "device") {
    const CJsonValue* enabled = json.Find("enabled");
    if (!enabled || !enabled->IsBool()) {
      error = "device: \"enabled\" must be true or false";
      return false;
    }
    c.enable = enabled->Bool();
  }
  if (c.command == "hue") {
    const CJsonValue* action = json.Find("action");
    const CJsonValue* bridge = json.Find("bridge");
    if (!action || !action->IsString() || !bridge || !bridge->IsString()) {
      error = "hue: \"action\" (pair or areas) and \"bridge\" must be strings";
      return false;
    }
    c.action = action->String();
    c.bridge = bridge->String();
  }
  if (!CheckCommand(c, error))
    return false;
  command = c;
  return true;
}

bool CheckCommand(const _Command& c, std::string& error) {
  const std::string& name = c.command;
  if (!KnownCommand(name, error))
    return false;
  if (name == "brightness" && (c.percent < 0 || c.percent > 100)) {
    error = "brightness " + std::to_string(c.percent) + " is out of range, 0 to 100 %";
    return false;
  }
  const bool sourced = name == "colour" || name == "effect";
  const bool timed = sourced || name == "locate" || name == "pattern";
  const bool anyPriority = name == "clear" && c.priority == -1;
  if ((sourced || name == "clear") && !anyPriority &&
      (c.priority < 0 || c.priority > kMaxPriority)) {
    error = name + ": priority " + std::to_string(c.priority) + " is out of range, 0 to " +
            std::to_string(kMaxPriority);
    return false;
  }
  if (timed && !(c.seconds >= 0 && c.seconds <= kMaxSeconds)) {
    char text[128];
    std::snprintf(text, sizeof text,
                  ": seconds %.10g is out of range, 0 (no limit) to %.0f (a year)", c.seconds,
                  kMaxSeconds);
    error = name + text;
    return false;
  }
  if (c.fade != -1 && !(c.fade >= 0 && c.fade <= kMaxFade)) {
    error = name + ": a fade is 0 to 60 s";
    return false;
  }
  if (Named(name) && !protocol::ValidName(c.name)) {
    error = name + ": \"name\" must be 1 to 32 letters, digits, '-', '_' or '.', not " +
            protocol::Quote(c.name);
    return false;
  }
  // The ranges of the values are the device's to say, as they are on its line.
  for (const auto& v : c.values)
    if (!std::isfinite(v.second)) {
      error = name + ": " + v.first + " must be a number";
      return false;
    }
  if (name == "hue" && c.action != "pair" && c.action != "areas") {
    error = "hue: the action is pair or areas, not " + protocol::Quote(c.action);
    return false;
  }
  if (name == "hue" && (c.bridge.empty() || c.bridge.size() > 255 ||
                        c.bridge.find_first_of(" \t\"") != std::string::npos)) {
    error = "hue: the bridge is HOST[:PORT], not " + protocol::Quote(c.bridge);
    return false;
  }
  return true;
}

std::string CommandJson(const _Command& c) {
  std::string out = "{\"command\":";
  AppendJsonAscii(out, c.command);
  if (c.command == "brightness")
    out += ",\"percent\":" + std::to_string(c.percent);
  if (c.command == "colour")
    out += ",\"rgb\":\"" + HexColour(c.rgb) + "\"";
  if (Named(c.command)) {
    out += ",\"name\":";
    AppendJsonAscii(out, c.name);
  }
  for (const auto& v : c.values) {
    out += ',';
    AppendJsonAscii(out, v.first);
    out += ':' + NumberText(v.second);
  }
  if (c.command == "effect") {
    out += ",\"params\":";
    AppendJsonStringObject(out, c.params);
  }
  if (c.command == "colour" || c.command == "effect" || (c.command == "clear" && c.priority >= 0))
    out += ",\"priority\":" + std::to_string(c.priority);
  if (c.command == "colour" || c.command == "effect" || c.command == "locate" ||
      c.command == "pattern") {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", c.seconds);
    std::string s = seconds;
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == '.')
      s.pop_back();
    out += ",\"seconds\":" + s;
  }
  if (c.command == "device")
    out += std::string(",\"enabled\":") + (c.enable ? "true" : "false");
  if (c.command == "hue") {
    out += ",\"action\":";
    AppendJsonAscii(out, c.action);
    out += ",\"bridge\":";
    AppendJsonAscii(out, c.bridge);
  }
  out += '}';
  return out;
}
