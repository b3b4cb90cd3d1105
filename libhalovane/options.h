#pragma once

// The options a light has, their texts and how they change its colour.

#include <string>

#include "protocol.h"

struct _Options {
  double brightness = 1.0;
  double saturation = 1.0;
  double gamma = 1.0;
  double smoothing = 0.0;
  int delayMs = 0;
  bool enabled = true;

  bool operator==(const _Options& o) const {
    return brightness == o.brightness && saturation == o.saturation && gamma == o.gamma &&
           smoothing == o.smoothing && delayMs == o.delayMs && enabled == o.enabled;
  }
};

int OptionCount();
// One line for -l: name, type, range, default and what it does. Null for a bad index.
const char* OptionDescription(int index);

// Splits "name value" at its first blank. False, with a text, when there is no value.
bool SplitSetting(const std::string& setting, std::string& name, std::string& value,
                  std::string& error);
// Checks the value against the option's type and range, then applies it. Leaves the
// options untouched and explains why on refusal.
bool ApplyOption(_Options& options, const std::string& name, const std::string& value,
                 std::string& error);
// The value as text; false for an unknown name.
bool FormatOption(const _Options& options, const std::string& name, std::string& value);

// Brightness, saturation and gamma, and on/off; with the defaults the colour is untouched.
void Shade(const _Options& options, const double in[3], double out[3]);
