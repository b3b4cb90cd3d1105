#include "device-config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "duration.h"

namespace {

const int kMaxLeds = 65535;
const int kLastUniverse = 63999;

struct _Type {
  const char* name;
  int port;          // 0: the target is a path
  const char* keys;  // beside order, lights and rate, separated by ", "
};

const _Type kTypes[] = {{"wled", 21324, "timeout, white"},
                        {"ddp", 4048, "white"},
                        {"e131", 5568, "universe, channel, priority, per-universe, white"},
                        {"opc", 7890, "channel"},
                        {"adalight", 0, "baud, white"},
                        {"hue", 443, "area, stream-port, channel-N"}};

const int kBauds[] = {9600,   19200,  38400,  57600,   115200,  230400,  460800,
                      500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000};

bool IsDigits(const std::string& text, bool dots) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (dots && c == '.')))
      return false;
  return !text.empty();
}

// A host name, an IPv4 address, or an IPv6 address (the text inside brackets).
bool ValidHost(const std::string& host, bool bracketed) {
  if (bracketed) {
    const size_t zone = host.find('%');
    unsigned char address[16];
    if (inet_pton(AF_INET6, host.substr(0, zone).c_str(), address) != 1)
      return false;
    if (zone == std::string::npos)
      return true;
    const std::string name = host.substr(zone + 1);
    for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            IsDigits(std::string(1, c), false) || c == '-' || c == '_' || c == '.'))
        return false;
    return !name.empty();
  }
  if (IsDigits(host, true)) {
    unsigned char address[4];
    return inet_pton(AF_INET, host.c_str(), address) == 1;
  }
  if (host.empty() || host.size() > 253)
    return false;
  size_t label = 0;
  for (size_t i = 0; i <= host.size(); i++) {
    const char c = i < host.size() ? host[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-')
        return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-') {
      label++;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Naming the part that is wrong.
bool ParseAddress(const std::string& text, int defaultPort, std::string& host, int& port,
                  std::string& error) {
  std::string portText;
  bool bracketed = false;
  const char* const kBrackets = "an IPv6 address goes in brackets: [ADDRESS] or [ADDRESS]:PORT";
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      error = kBrackets;
      return false;
    }
    host = text.substr(1, close - 1);
    bracketed = true;
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1)) {
      error = kBrackets;
      return false;
    }
    portText = rest.empty() ? "" : rest.substr(1);
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      error = kBrackets;
      return false;
    }
    host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) {
        error = "the port after the colon is missing";
        return false;
      }
    }
  }
  port = defaultPort;
  long long value = 0;
  if (!portText.empty()) {
    if (!protocol::ParseInt(portText, 1, 65535, value)) {
      error = "port \"" + portText + "\" must be 1 to 65535";
      return false;
    }
    port = static_cast<int>(value);
  }
  if (ValidHost(host, bracketed))
    return true;
  if (bracketed)
    error = "\"" + host + "\" is not an IPv6 address";
  else if (IsDigits(host, true))
    error = "\"" + host + "\" is not an IPv4 address: four numbers 0 to 255 with dots between";
  else
    error = "\"" + host + "\" is not a host name (letters, digits, '-' and dots)";
  return false;
}

namespace {

// Three letters, each of r, g and b once, or four with w as well; in any case: a
// controller's documentation writes GRB.
bool ParseOrder(const std::string& given, _DeviceConfig& d) {
  static const char kChannels[] = "rgbw";
  std::string text = given;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (text.size() != 3 && text.size() != 4)
    return false;
  int order[4] = {0, 1, 2, 3};
  bool seen[4] = {false, false, false, false};
  for (size_t i = 0; i < text.size(); i++) {
    const char* c = std::strchr(kChannels, text[i]);
    if (!c || c - kChannels >= static_cast<long>(text.size()) || seen[c - kChannels])
      return false;
    seen[c - kChannels] = true;
    order[i] = static_cast<int>(c - kChannels);
  }
  std::copy(order, order + 4, d.order);
  d.channels = static_cast<int>(text.size());
  return true;
}

// One item of a lights list: a light's name, or FIRST..LAST (backwards when LAST comes
// first), the lights from one to the other in configuration order.
bool AddLights(const std::string& item, const std::map<std::string, int>& index,
               std::vector<int>& leds, std::string& error) {
  const auto one = index.find(item);
  if (one != index.end()) {
    leds.push_back(one->second);
    return true;
  }
  // Names may hold dots themselves: each ".." is tried until both sides are lights.
  for (size_t dots = item.find(".."); dots != std::string::npos; dots = item.find("..", dots + 1)) {
    const auto first = index.find(item.substr(0, dots));
    const auto last = index.find(item.substr(dots + 2));
    if (first == index.end() || last == index.end())
      continue;
    const int step = first->second <= last->second ? 1 : -1;
    for (int i = first->second;; i += step) {
      leds.push_back(i);
      if (i == last->second)
        return true;
    }
  }
  const size_t dots = item.find("..");
  if (dots == std::string::npos) {
    error = "no light \"" + item + "\"";
    return false;
  }
  const std::string first = item.substr(0, dots), last = item.substr(dots + 2);
  error = "no light \"" + (index.count(first) ? last : first) + "\" for the range \"" + item + "\"";
  return false;
}

// "ITEM,ITEM,...", each a name or a range, in the order the device gets them; false
// with the reason.
bool ParseLights(const std::string& text, const std::map<std::string, int>& index,
                 std::vector<int>& leds, std::string& error) {
  leds.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma - start);
    if (item.empty()) {
      error = "lights \"" + text + "\" has an empty name";
      return false;
    }
    if (!AddLights(item, index, leds, error))
      return false;
    // Ranges again and again would make a list without end of a line of the file.
    if (leds.size() > static_cast<size_t>(kMaxLeds)) {
      error = "lights \"" + text.substr(0, 40) + "...\": more than " + std::to_string(kMaxLeds) +
              " LEDs";
      return false;
    }
    if (comma == std::string::npos)
      return true;
    start = comma + 1;
  }
}

bool ParseNumber(const std::string& key, const std::string& text, int min, int max, int& value,
                 std::string& error) {
  long long v = 0;
  if (!protocol::ParseInt(text, min, max, v)) {
    error = key + " \"" + text + "\" is out of range, " + std::to_string(min) + " to " +
            std::to_string(max);
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

bool TypeHasKey(const _Type& type, const std::string& key) {
  int channel = 0;
  if (std::string(type.name) == "hue" && HueChannelKey(key, channel))
    return true;
  const std::string keys = std::string(", ") + type.keys + ", ";
  return keys.find(", " + key + ", ") != std::string::npos;
}

bool ParseKey(const _Type& type, const std::string& key, const std::string& value,
              const std::map<std::string, int>& index, _DeviceConfig& d,
              std::map<int, std::vector<int>>& named, std::string& error) {
  const std::string t = type.name;
  int channel = 0;
  if (t == "hue" && HueChannelKey(key, channel))
    return ParseLights(value, index, named[channel], error);
  if (t == "hue" && (key == "area" || key == "stream-port"))
    return ParseHueKey(key, value, d.hue, error);
  if (key == "order") {
    if (ParseOrder(value, d))
      return true;
    error = "order \"" + value + "\" must be r, g and b in any order (rgb, grb, bgr, ...)" +
            (t == "opc" ? std::string() : ", or those and w for an RGBW strip (rgbw, grbw, ...)");
    return false;
  }
  if (key == "white") {
    if (value == "off" || value == "min" || value == "add") {
      d.white = value == "off" ? EWhite::kOff : (value == "min" ? EWhite::kMin : EWhite::kAdd);
      return true;
    }
    error = "white \"" + value + "\" must be off, min or add";
    return false;
  }
  if (key == "lights")
    return ParseLights(value, index, d.leds, error);
  if (IsCalibrationKey(key))
    return ParseCalibration(d.calibration, key, value, error);
  if (key == "rate")
    return ParseNumber(key, value, 1, 200, d.rate, error);
  if (key == "when-off") {
    if (value == "black" || value == "release") {
      d.releaseWhenOff = value == "release";
      return true;
    }
    error = "when-off \"" + value + "\" must be black or release";
    return false;
  }
  if (key == "timeout") {
    int64_t us = 0;
    if (!ParseDuration(value, us) || us % 1000000 != 0 || us < 1000000 || us > 255000000) {
      error = "timeout \"" + value + "\" must be whole seconds, 1 to 255 (2 or 2s)";
      return false;
    }
    d.timeout = static_cast<int>(us / 1000000);
    return true;
  }
  if (key == "universe")
    return ParseNumber(key, value, 1, kLastUniverse, d.universe, error);
  if (key == "channel" && t == "e131")
    return ParseNumber(key, value, 1, 512, d.channel, error);
  if (key == "priority")
    return ParseNumber(key, value, 0, 200, d.priority, error);
  if (key == "per-universe")  // against the channels a LED takes once the line is read
    return ParseNumber(key, value, 1, 170, d.perUniverse, error);
  if (key == "channel")
    return ParseNumber(key, value, 0, 255, d.opcChannel, error);
  // baud
  long long baud = 0;
  if (protocol::ParseInt(value, 1, 100000000, baud))
    for (int b : kBauds)
      if (b == baud) {
        d.baud = b;
        return true;
      }
  error = "baud \"" + value +
          "\" is not a standard rate: 9600, 19200, 38400, 57600, 115200, 230400, 460800, "
          "500000, 576000, 921600, 1000000, 1152000, 1500000 or 2000000";
  return false;
}

// What the key's values say together, once all are read.
bool CheckChannels(_DeviceConfig& d, const std::set<std::string>& given, std::string& error) {
  if (d.channels == 4 && d.type == "opc") {
    error =
        "Open Pixel Control has no form for four channels a LED: its order is three letters "
        "(rgb, grb, ...)";
    return false;
  }
  if (given.count("white") && d.channels != 4) {
    error = "white is for an RGBW strip: give order four letters (rgbw, grbw, ...)";
    return false;
  }
  if (d.type == "e131") {
    const int most = 512 / d.channels;
    if (!given.count("per-universe")) {
      d.perUniverse = most;
    } else if (d.perUniverse > most) {
      error = "per-universe \"" + std::to_string(d.perUniverse) + "\" is out of range, 1 to " +
              std::to_string(most) + " for " + std::to_string(d.channels) + " channels a LED";
      return false;
    }
  }
  return true;
}

// What the protocol can't carry.
bool CheckCapacity(const _DeviceConfig& d, std::string& error) {
  const int leds = static_cast<int>(d.leds.size());
  if (d.type == "wled" && d.channels == 4 && leds > kWledRgbwLeds) {
    error = std::to_string(leds) + " LEDs, more than WLED's RGBW datagram carries (" +
            std::to_string(kWledRgbwLeds) + "); WLED takes DDP too: make it \"device " + d.name +
            " ddp " + d.target + "\" (port 4048) with the same keys";
    return false;
  }
  if (leds > kMaxLeds) {
    error = std::to_string(leds) + " LEDs, more than a device may have (" +
            std::to_string(kMaxLeds) + ")";
    return false;
  }
  if (d.type == "opc" && leds * 3 > 65535) {
    error = std::to_string(leds) + " LEDs, more than one OPC message carries (21845)";
    return false;
  }
  if (d.type != "e131")
    return true;
  if (E131FirstUniverseLeds(d) == 0) {
    error = "channel " + std::to_string(d.channel) + " leaves no room for a LED in universe " +
            std::to_string(d.universe) + " (a LED takes " + std::to_string(d.channels) +
            " channels of 512)";
    return false;
  }
  const int last = d.universe + E131Universes(d) - 1;
  if (last > kLastUniverse) {
    error = std::to_string(leds) + " LEDs need universes " + std::to_string(d.universe) + " to " +
            std::to_string(last) + ", past the last universe " + std::to_string(kLastUniverse);
    return false;
  }
  return true;
}

}  // namespace

int E131FirstUniverseLeds(const _DeviceConfig& d) {
  const int room = (512 - d.channel + 1) / d.channels;
  return room < d.perUniverse ? room : d.perUniverse;
}

int E131Universes(const _DeviceConfig& d) {
  const int leds = static_cast<int>(d.leds.size());
  const int first = E131FirstUniverseLeds(d);
  if (leds <= first)
    return 1;
  return 1 + (leds - first + d.perUniverse - 1) / d.perUniverse;
}

bool ParseDevice(const std::vector<std::string>& words, const std::vector<protocol::_Light>& lights,
                 _DeviceConfig& device, std::string& error) {
  if (words.size() < 4) {
    error = "a device is \"device NAME TYPE TARGET [KEY=VALUE ...]\"";
    return false;
  }
  _DeviceConfig d;
  d.name = words[1];
  d.type = words[2];
  d.target = words[3];
  if (!protocol::ValidName(d.name)) {
    error = "device name \"" + d.name + "\" must be 1 to 32 letters, digits, '-', '_' or '.'";
    return false;
  }
  const std::string where = "device \"" + d.name + "\": ";
  const _Type* type = nullptr;
  for (const _Type& t : kTypes)
    if (d.type == t.name)
      type = &t;
  if (!type) {
    error =
        where + "unknown type \"" + d.type + "\" (types are wled, ddp, e131, opc, adalight, hue)";
    return false;
  }
  if (type->port == 0) {
    if (d.target.empty() || d.target[0] != '/') {
      error =
          where + "\"" + d.target + "\" is not the path of a serial device, such as /dev/ttyUSB0";
      return false;
    }
    d.path = d.target;
  } else if (d.type == "e131" && d.target == "multicast") {
    d.multicast = true;
    d.port = type->port;
  } else if (!ParseAddress(d.target, type->port, d.host, d.port, error)) {
    error = where + "bad address \"" + d.target + "\": " + error +
            (d.type == "e131" ? " (or multicast)" : "");
    return false;
  }

  std::map<std::string, int> index;
  for (size_t i = 0; i < lights.size(); i++)
    index[lights[i].name] = static_cast<int>(i);
  for (size_t i = 0; i < lights.size(); i++)
    d.leds.push_back(static_cast<int>(i));
  std::set<std::string> given;
  std::map<int, std::vector<int>> named;  // hue: channel-N's lights
  for (size_t i = 4; i < words.size(); i++) {
    const size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      error = where + "\"" + words[i] + "\" is not KEY=VALUE";
      return false;
    }
    const std::string key = words[i].substr(0, equals), value = words[i].substr(equals + 1);
    const bool common = key == "order" || key == "lights" || key == "rate" || key == "when-off" ||
                        IsCalibrationKey(key);
    if (!common && !TypeHasKey(*type, key)) {
      error = where + "unknown key \"" + key + "\" for " + d.type +
              " (keys are order, lights, rate, when-off, red, green, blue, gamma, min" +
              (*type->keys ? std::string(", ") + type->keys : std::string()) + ")";
      return false;
    }
    if (!given.insert(key).second) {
      error = where + key + " is given twice";
      return false;
    }
    if (!ParseKey(*type, key, value, index, d, named, error)) {
      error = where + error;
      return false;
    }
  }
  if ((d.type == "hue" && !FinishHueConfig(named, lights, given, d.leds, d.rate, d.hue, error)) ||
      !CheckChannels(d, given, error) || !CheckCapacity(d, error)) {
    error = where + error;
    return false;
  }
  for (size_t i = 0; i < words.size(); i++)
    if (i < 4 || !IsCalibrationKey(words[i].substr(0, words[i].find('='))))
      d.line += (d.line.empty() ? "" : " ") + words[i];
  device = d;
  return true;
}
