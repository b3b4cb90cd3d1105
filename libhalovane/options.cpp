/*
 * Turns option settings from text into checked values and back, and applies one light's options to
 * its colour. One table holds the name, type, range and description of the options; parsing, the
 * error texts and the descriptions handed out read from it. A setting is split into name and
 * value, checked against the table, and only then stored by the ApplyOption for a light or the one
 * for the black border. Storing and formatting go by name in their own chains, so a new option
 * needs a table entry and a branch in both. Shade then works on the stored numbers alone.
 */
#include "options.h"

#include <cmath>
#include <cstdio>

namespace {

enum EType { kDecimal, kInteger, kSwitch };

// Both ends of the range are allowed values. A switch is settled by its words, so its min and max
// are not consulted.
struct _OptionInfo {
  const char* name;
  EType type;
  double min, max;
  const char* description;
};

// The black-border options come last: they are for all lights together.
const _OptionInfo kOptions[] = {
    {"brightness", kDecimal, 0.0, 4.0,
     "brightness            decimal 0.0 to 4.0, default 1.0: multiplies the light's colour"},
    {"saturation", kDecimal, 0.0, 4.0,
     "saturation            decimal 0.0 to 4.0, default 1.0: 0 is grey, 1 the picture's own, "
     "more is more vivid"},
    {"gamma", kDecimal, 0.1, 5.0,
     "gamma                 decimal 0.1 to 5.0, default 1.0: above 1 darkens the middle tones"},
    {"smoothing", kDecimal, 0.0, 0.99,
     "smoothing             decimal 0.0 to 0.99, default 0.0: share of the previous colour kept "
     "at each send"},
    {"delay", kInteger, 0, 2000,
     "delay                 integer 0 to 2000 ms, default 0: holds the colour back for a TV that "
     "shows the picture late"},
    {"enabled", kSwitch, 0, 1,
     "enabled               on or off, default on: off keeps the light dark"},
    {"red", kDecimal, 0.0, 2.0,
     "red                   decimal 0.0 to 2.0, default 1.0: white balance, multiplies the red"},
    {"green", kDecimal, 0.0, 2.0,
     "green                 decimal 0.0 to 2.0, default 1.0: white balance, multiplies the green"},
    {"blue", kDecimal, 0.0, 2.0,
     "blue                  decimal 0.0 to 2.0, default 1.0: white balance, multiplies the blue"},
    {"blackborder", kSwitch, 0, 1,
     "blackborder           on or off, default on: the lights follow the picture inside black "
     "bars; all lights only"},
    {"blackborder-threshold", kDecimal, 0.0, 0.5,
     "blackborder-threshold decimal 0.0 to 0.5, default 0.1: a cell is black when no channel is "
     "above this share of full scale; all lights only"},
    {"blackborder-frames", kInteger, 1, 1000,
     "blackborder-frames    integer 1 to 1000, default 50: sends a new border must show in a row "
     "before it is taken; all lights only"},
};
const int kCount = sizeof kOptions / sizeof kOptions[0];
// Counts back three entries from the end, here to the tenth of twelve. Another black-border option
// must be added at the end and the 3 raised with it.
const _OptionInfo* const kFirstBorderOption = kOptions + kCount - 3;

const _OptionInfo* Find(const std::string& name) {
  for (const _OptionInfo& o : kOptions)
    if (name == o.name)
      return &o;
  return nullptr;
}

// A plain decimal number in any locale: digits, optionally a point and more digits.
bool ParseDecimal(const std::string& text, double& value) {
  // The length limit and the digits-only rule keep out signs, exponents, infinities and blanks, so
  // "-1" is refused as no number rather than as out of range.
  if (text.empty() || text.size() > 16)
    return false;
  double whole = 0, scale = 1;
  bool point = false, digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      // For "0.25" the 2 adds 2 * 0.1 and the 5 adds 5 * 0.01. A second point fails both tests and
      // is refused.
      if (point) {
        scale /= 10;
        whole += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else {
      return false;
    }
  }
  value = whole;
  // A lone "." gets this far without a digit and is refused here, while ".5" and "5." pass.
  return digits;
}

std::string FormatDecimal(double value) {
  // Rounding to millionths hides binary noise, and printing two integers keeps the locale's
  // decimal sign out. 0.25 becomes 250000, then "0.250000", and "0.25" once the zeros are cut.
  // Expects a value that is not negative.
  long long millionths = std::llround(value * 1000000);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%06lld", millionths / 1000000, millionths % 1000000);
  std::string out = text;
  // Leaves one digit after the point, so 1 reads "1.0".
  while (out.back() == '0' && out[out.size() - 2] != '.')
    out.pop_back();
  return out;
}

double Clamp(double v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

int OptionCount() {
  return kCount;
}

const char* OptionDescription(int index) {
  return index >= 0 && index < kCount ? kOptions[index].description : nullptr;
}

bool SplitSetting(const std::string& setting, std::string& name, std::string& value,
                  std::string& error) {
  // Only the first blank splits; a second one stays in the value, which the number and switch
  // checks then refuse. Without a blank the whole setting becomes the name, for the error text.
  const size_t blank = setting.find(' ');
  name = setting.substr(0, blank);
  if (blank == std::string::npos || blank + 1 == setting.size()) {
    error = "option \"" + name + "\" needs a value: the setting is the name, a blank and the value";
    return false;
  }
  value = setting.substr(blank + 1);
  return true;
}

bool IsBorderOption(const std::string& name) {
  const _OptionInfo* info = Find(name);
  // Compares positions in the table, which is why Find returns a pointer into it. An unknown name
  // gives false too, so false alone does not make it a light's option.
  return info && info >= kFirstBorderOption;
}

namespace {

// The option's value checked against its type and range: a number, 1 or 0 for a switch.
// Null, with a text, on refusal.
const _OptionInfo* ParseValue(const std::string& name, const std::string& value, double& number,
                              std::string& error) {
  const _OptionInfo* info = Find(name);
  if (!info) {
    std::string names;
    for (const _OptionInfo& o : kOptions)
      names += std::string(names.empty() ? "" : ", ") + o.name;
    error = "unknown option \"" + name + "\" (options are " + names + ")";
    return nullptr;
  }
  const std::string what = "option " + name + ": value \"" + value + "\"";
  switch (info->type) {
    case kSwitch:
      if (value == "on" || value == "1") {
        number = 1;
        return info;
      }
      if (value == "off" || value == "0") {
        number = 0;
        return info;
      }
      error = what + " is not on or off";
      return nullptr;
    case kInteger:
      // The point is looked for in the text, not in the number, so "50.0" is refused although its
      // value is whole.
      if (!ParseDecimal(value, number) || value.find('.') != std::string::npos) {
        error = what + " is not a whole number";
        return nullptr;
      }
      break;
    case kDecimal:
      if (!ParseDecimal(value, number)) {
        error = what + " is not a decimal number";
        return nullptr;
      }
      break;
  }
  // "smoothing 1" ends here, as 1 is above 0.99. The lower bound of gamma keeps 0 away from the
  // power in Shade.
  if (number < info->min || number > info->max) {
    const std::string range = info->type == kInteger
                                  ? std::to_string(static_cast<int>(info->min)) + " to " +
                                        std::to_string(static_cast<int>(info->max))
                                  : FormatDecimal(info->min) + " to " + FormatDecimal(info->max);
    error = what + " is out of range, " + range;
    return nullptr;
  }
  return info;
}

}  // namespace

bool ApplyOption(_Options& options, const std::string& name, const std::string& value,
                 std::string& error) {
  double number = 0;
  // Nothing is stored before the value has passed, so a refused setting leaves the options as they
  // were.
  if (!ParseValue(name, value, number, error))
    return false;
  if (name == "brightness")
    options.brightness = number;
  else if (name == "saturation")
    options.saturation = number;
  else if (name == "gamma")
    options.gamma = number;
  else if (name == "smoothing")
    options.smoothing = number;
  else if (name == "delay")
    options.delayMs = static_cast<int>(number);
  else if (name == "enabled")
    options.enabled = number != 0;
  else if (name == "red")
    options.gains[0] = number;
  else if (name == "green")
    options.gains[1] = number;
  else if (name == "blue")
    options.gains[2] = number;
  else {
    // Reached by a black-border name with a valid value; a bad value has already been refused with
    // its own text.
    error = "option " + name + " is for all lights only, not for one light";
    return false;
  }
  return true;
}

bool ApplyOption(_BorderOptions& options, const std::string& name, const std::string& value,
                 std::string& error) {
  double number = 0;
  if (!ParseValue(name, value, number, error))
    return false;
  // The threshold is kept as whole millionths, "0.1" as 100000. It is rounded, not cut, because
  // the product can fall just below the whole number.
  if (name == "blackborder")
    options.enabled = number != 0;
  else if (name == "blackborder-threshold")
    options.thresholdMillionths = static_cast<int>(std::llround(number * 1000000));
  else if (name == "blackborder-frames")
    options.frames = static_cast<int>(number);
  else {
    error = "option " + name + " is one light's own, not a black-border option";
    return false;
  }
  return true;
}

// Gives text that ApplyOption takes back. A black-border or unknown name returns false and leaves
// `value` untouched.
bool FormatOption(const _Options& options, const std::string& name, std::string& value) {
  if (name == "brightness")
    value = FormatDecimal(options.brightness);
  else if (name == "saturation")
    value = FormatDecimal(options.saturation);
  else if (name == "gamma")
    value = FormatDecimal(options.gamma);
  else if (name == "smoothing")
    value = FormatDecimal(options.smoothing);
  else if (name == "delay")
    value = std::to_string(options.delayMs);
  else if (name == "enabled")
    value = options.enabled ? "on" : "off";
  else if (name == "red")
    value = FormatDecimal(options.gains[0]);
  else if (name == "green")
    value = FormatDecimal(options.gains[1]);
  else if (name == "blue")
    value = FormatDecimal(options.gains[2]);
  else
    return false;
  return true;
}

bool FormatOption(const _BorderOptions& options, const std::string& name, std::string& value) {
  // The threshold is divided by a floating-point number; an integer division would give 0 for
  // every allowed threshold.
  if (name == "blackborder")
    value = options.enabled ? "on" : "off";
  else if (name == "blackborder-threshold")
    value = FormatDecimal(options.thresholdMillionths / 1000000.0);
  else if (name == "blackborder-frames")
    value = std::to_string(options.frames);
  else
    return false;
  return true;
}

// Works on unrounded values, and a step at its neutral setting is skipped, so default options
// return the input exactly. Only the first loop reads `in`, so `in` and `out` may be the same
// array. A light that is off starts at 0 and stays there through each step.
void Shade(const _Options& o, const double in[3], double out[3]) {
  for (int i = 0; i < 3; i++)
    out[i] = o.enabled ? in[i] : 0.0;
  if (o.saturation != 1.0) {
    // The weights add up to 1, so a grey colour stays as it is. For 200, 100, 50 the grey is
    // 124.2: saturation 0 gives that in all channels, and 2 gives 275.8, 75.8 and -24.2, clamped
    // to 255, 75.8 and 0.
    const double grey = 0.299 * out[0] + 0.587 * out[1] + 0.114 * out[2];
    for (int i = 0; i < 3; i++)
      out[i] = Clamp(grey + (out[i] - grey) * o.saturation);
  }
  for (int i = 0; i < 3; i++)
    if (o.gains[i] != 1.0)
      out[i] = Clamp(out[i] * o.gains[i]);
  // Works on the share of full scale, so 0 and 255 stay fixed and a value in range needs no clamp
  // afterwards. Gamma 2 takes 128 to about 64.
  if (o.gamma != 1.0)
    for (int i = 0; i < 3; i++)
      out[i] = 255.0 * std::pow(out[i] / 255.0, o.gamma);
  // Comes after gamma so that it scales the result evenly: 2 doubles the colour, where before a
  // gamma of 2 it would make it four times as bright.
  if (o.brightness != 1.0)
    for (int i = 0; i < 3; i++)
      out[i] = Clamp(out[i] * o.brightness);
}
