#pragma once

// The options a light has, the black-border options that all lights share, their texts
// and how they change a light's colour.

#include <string>

#include "protocol.h"

struct _Options {
  double brightness = 1.0;
  double saturation = 1.0;
  double gamma = 1.0;
  double smoothing = 0.0;
  int delayMs = 0;
  bool enabled = true;
  double gains[3] = {1.0, 1.0, 1.0};  // white balance: red, green, blue

  bool operator==(const _Options& o) const {
    return brightness == o.brightness && saturation == o.saturation && gamma == o.gamma &&
           smoothing == o.smoothing && delayMs == o.delayMs && enabled == o.enabled &&
           gains[0] == o.gains[0] && gains[1] == o.gains[1] && gains[2] == o.gains[2];
  }
};

// Black-border detection, one setting for all lights.
struct _BorderOptions {
  bool enabled = true;
  int thresholdMillionths = 100000;  // of full scale
  int frames = 50;

  bool operator==(const _BorderOptions& o) const {
    return enabled == o.enabled && thresholdMillionths == o.thresholdMillionths &&
           frames == o.frames;
  }
};

int OptionCount();
// One line for -l: name, type, range, default and what it does. Null for a bad index.
const char* OptionDescription(int index);

// Splits "name value" at its first blank. False, with a text, when there is no value.
bool SplitSetting(const std::string& setting, std::string& name, std::string& value,
                  std::string& error);
// Whether `name` is one of the options that only all lights together have.
bool IsBorderOption(const std::string& name);
// Checks the value against the option's type and range, then applies it. Leaves the
// options untouched and explains why on refusal.
bool ApplyOption(_Options& options, const std::string& name, const std::string& value,
                 std::string& error);
bool ApplyOption(_BorderOptions& options, const std::string& name, const std::string& value,
                 std::string& error);
// The value as text; false for an unknown name.
bool FormatOption(const _Options& options, const std::string& name, std::string& value);
bool FormatOption(const _BorderOptions& options, const std::string& name, std::string& value);

// On/off, saturation, white balance, gamma and brightness, in that order; with the
// defaults the colour is untouched.
void Shade(const _Options& options, const double in[3], double out[3]);
