#include "hue-config.h"

#include <algorithm>

namespace {

bool ValidAreaText(const std::string& text) {
  if (text.empty() || text.size() > 64)
    return false;
  for (char c : text)
    if (c <= ' ' || c > '~')
      return false;
  return true;
}

}  // namespace

bool HueChannelKey(const std::string& key, int& channel) {
  const std::string prefix = "channel-";
  long long n = 0;
  if (key.compare(0, prefix.size(), prefix) != 0 ||
      !protocol::ParseInt(key.substr(prefix.size()), 0, 255, n))
    return false;
  channel = static_cast<int>(n);
  return true;
}

bool ParseHueKey(const std::string& key, const std::string& value, _HueConfig& hue,
                 std::string& error) {
  if (key == "area") {
    if (!ValidAreaText(value)) {
      error = "area \"" + value +
              "\" must be the area's id or its name, each blank written as _ "
              "(halovanectl hue areas BRIDGE lists them)";
      return false;
    }
    hue.area = value;
    return true;
  }
  long long port = 0;
  if (!protocol::ParseInt(value, 1, 65535, port)) {
    error = "stream-port \"" + value + "\" must be 1 to 65535";
    return false;
  }
  hue.streamPort = static_cast<int>(port);
  return true;
}

bool FinishHueConfig(const std::map<int, std::vector<int>>& named,
                     const std::vector<protocol::_Light>& lights,
                     const std::set<std::string>& given, std::vector<int>& leds, int& rate,
                     _HueConfig& hue, std::string& error) {
  if (hue.area.empty()) {
    error = "a hue device needs area=ID or area=NAME (halovanectl hue areas BRIDGE lists them)";
    return false;
  }
  if (given.count("order") || given.count("white")) {
    error = "Hue lamps take colours, not a strip's channels: leave order and white out";
    return false;
  }
  if (named.size() > static_cast<size_t>(kHueMaxChannels)) {
    error = "an area has at most " + std::to_string(kHueMaxChannels) + " channels";
    return false;
  }
  // A light named for a channel but not among the device's lights joins them at the end.
  for (const auto& channel : named) {
    std::vector<int>& places = hue.channels[channel.first];
    for (int light : channel.second) {
      auto at = std::find(leds.begin(), leds.end(), light);
      if (at == leds.end())
        at = leds.insert(leds.end(), light);
      places.push_back(static_cast<int>(at - leds.begin()));
    }
  }
  for (int light : leds) {
    const protocol::_Region& r = lights[static_cast<size_t>(light)].region;
    hue.centres.emplace_back((r.left + r.right) / 2.0 / protocol::kScale,
                             (r.top + r.bottom) / 2.0 / protocol::kScale);
  }
  if (!given.count("rate"))
    rate = kHueDefaultRate;
  return true;
}
