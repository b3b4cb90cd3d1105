#pragma once

// The keys of a "device NAME hue BRIDGE[:PORT] area=..." line: which entertainment area
// of the bridge it streams, where each of the device's lights lies on the screen (for
// the channels that take the lights nearest them), and the channels given lights by name.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"

struct _HueConfig {
  std::string area;       // its id, or its name with each blank written as '_'
  int streamPort = 2100;  // the bridge's entertainment port
  // channel-N=LIGHTS: the channel's lights, as places in the device's LEDs.
  std::map<int, std::vector<int>> channels;
  // The middle of each of the device's LEDs' light, 0 to 1 of the picture, y downwards.
  std::vector<std::pair<double, double>> centres;
};

const int kHueDefaultRate = 50;  // messages a second, as the bridge wants them
const int kHueMaxChannels = 20;  // in one area

// "channel-N": true with N, 0 to 255.
bool HueChannelKey(const std::string& key, int& channel);
// area= and stream-port=; false with what is wrong.
bool ParseHueKey(const std::string& key, const std::string& value, _HueConfig& hue,
                 std::string& error);
// Once the line is read: channel-N's lights (`named`, light indices) among the device's
// LEDs, the LEDs' places on the screen, the rate; false with what is wrong.
bool FinishHueConfig(const std::map<int, std::vector<int>>& named,
                     const std::vector<protocol::_Light>& lights,
                     const std::set<std::string>& given, std::vector<int>& leds, int& rate,
                     _HueConfig& hue, std::string& error);
