#pragma once

// A "device NAME TYPE TARGET [KEY=VALUE ...]" line of the configuration: which lights
// a device shows, in which colour order and how often, and where it is.

#include <string>
#include <vector>

#include "calibration.h"
#include "hue/hue-config.h"
#include "protocol.h"

// How an RGBW strip's white channel is made from a colour: left dark, the part of the
// colour that all three share moved to it, or that part added to the colour.
enum class EWhite { kOff, kMin, kAdd };

struct _DeviceConfig {
  std::string name;
  std::string type;    // wled, ddp, e131, opc, adalight or hue
  std::string target;  // as written
  std::string host;    // the network types, without brackets
  int port = 0;
  bool multicast = false;  // e131 to 239.255.HI.LO of each universe
  std::string path;        // adalight: the serial device
  std::vector<int> leds;   // the light each LED shows, by index, in strip order
  // Which of red (0), green (1), blue (2) and white (3) goes out first, second, ...
  int order[4] = {0, 1, 2, 3};
  int channels = 3;  // 4 for an RGBW strip
  EWhite white = EWhite::kMin;
  int rate = 0;                 // frames a second at most; 0 for every output frame
  bool releaseWhenOff = false;  // when-off=release: nothing at all while the power is off
  _Calibration calibration;
  // The line's words as written but for the calibration: a reload keeps a device whose
  // line is the same, and gives it the new calibration.
  std::string line;

  int timeout = 2;  // wled: seconds the controller stays in realtime mode
  int universe = 1, channel = 1, priority = 100, perUniverse = 170;  // e131; 128 for RGBW
  int opcChannel = 0;
  int baud = 115200;  // adalight
  _HueConfig hue;
};

// The most LEDs of a WLED device with four channels: what its one RGBW datagram carries.
const int kWledRgbwLeds = 367;

// HOST[:PORT] or [IPV6]:PORT, the host without brackets; false with what is wrong.
bool ParseAddress(const std::string& text, int defaultPort, std::string& host, int& port,
                  std::string& error);

// Reads the words of a device line ("device" first) against the configured lights;
// false with what is wrong.
bool ParseDevice(const std::vector<std::string>& words, const std::vector<protocol::_Light>& lights,
                 _DeviceConfig& device, std::string& error);

// How the LEDs of an e131 device fall into universes: `first` fit the first universe
// from its start channel, `perUniverse` each one after it.
int E131Universes(const _DeviceConfig& device);
int E131FirstUniverseLeds(const _DeviceConfig& device);
