#include "options.h"

#include <cmath>
#include <cstdio>

namespace {

enum EType { kDecimal, kInteger, kSwitch };

struct _OptionInfo {
  const char* name;
  EType type;
  double min, max;
  const char* description;
};

const _OptionInfo kOptions[] = {
    {"brightness", kDecimal, 0.0, 4.0,
     "brightness   decimal 0.0 to 4.0, default 1.0: multiplies the light's colour"},
    {"saturation", kDecimal, 0.0, 4.0,
     "saturation   decimal 0.0 to 4.0, default 1.0: 0 is grey, 1 the picture's own, more is "
     "more vivid"},
    {"gamma", kDecimal, 0.1, 5.0,
     "gamma        decimal 0.1 to 5.0, default 1.0: above 1 darkens the middle tones"},
    {"smoothing", kDecimal, 0.0, 0.99,
     "smoothing    decimal 0.0 to 0.99, default 0.0: share of the previous colour kept at each "
     "send"},
    {"delay", kInteger, 0, 2000,
     "delay        integer 0 to 2000 ms, default 0: holds the colour back for a TV that shows "
     "the picture late"},
    {"enabled", kSwitch, 0, 1, "enabled      on or off, default on: off keeps the light dark"},
};
const int kCount = sizeof kOptions / sizeof kOptions[0];

const _OptionInfo* Find(const std::string& name) {
  for (const _OptionInfo& o : kOptions)
    if (name == o.name)
      return &o;
  return nullptr;
}

// A plain decimal number in any locale: digits, optionally a point and more digits.
bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.size() > 16)
    return false;
  double whole = 0, scale = 1;
  bool point = false, digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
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
  return digits;
}

std::string FormatDecimal(double value) {
  long long millionths = std::llround(value * 1000000);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%06lld", millionths / 1000000, millionths % 1000000);
  std::string out = text;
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
  const size_t blank = setting.find(' ');
  name = setting.substr(0, blank);
  if (blank == std::string::npos || blank + 1 == setting.size()) {
    error = "option \"" + name + "\" needs a value: the setting is the name, a blank and the value";
    return false;
  }
  value = setting.substr(blank + 1);
  return true;
}

bool ApplyOption(_Options& options, const std::string& name, const std::string& value,
                 std::string& error) {
  const _OptionInfo* info = Find(name);
  if (!info) {
    std::string names;
    for (const _OptionInfo& o : kOptions)
      names += std::string(names.empty() ? "" : ", ") + o.name;
    error = "unknown option \"" + name + "\" (options are " + names + ")";
    return false;
  }
  const std::string what = "option " + name + ": value \"" + value + "\"";
  const std::string range = info->type == kInteger
                                ? std::to_string(static_cast<int>(info->min)) + " to " +
                                      std::to_string(static_cast<int>(info->max))
                                : FormatDecimal(info->min) + " to " + FormatDecimal(info->max);
  double number = 0;
  switch (info->type) {
    case kSwitch:
      if (value == "on" || value == "1")
        options.enabled = true;
      else if (value == "off" || value == "0")
        options.enabled = false;
      else {
        error = what + " is not on or off";
        return false;
      }
      return true;
    case kInteger:
      if (!ParseDecimal(value, number) || value.find('.') != std::string::npos) {
        error = what + " is not a whole number";
        return false;
      }
      break;
    case kDecimal:
      if (!ParseDecimal(value, number)) {
        error = what + " is not a decimal number";
        return false;
      }
      break;
  }
  if (number < info->min || number > info->max) {
    error = what + " is out of range, " + range;
    return false;
  }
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
  return true;
}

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
  else
    return false;
  return true;
}

void Shade(const _Options& o, const double in[3], double out[3]) {
  for (int i = 0; i < 3; i++)
    out[i] = o.enabled ? in[i] : 0.0;
  if (o.saturation != 1.0) {
    const double grey = 0.299 * out[0] + 0.587 * out[1] + 0.114 * out[2];
    for (int i = 0; i < 3; i++)
      out[i] = Clamp(grey + (out[i] - grey) * o.saturation);
  }
  if (o.gamma != 1.0)
    for (int i = 0; i < 3; i++)
      out[i] = 255.0 * std::pow(out[i] / 255.0, o.gamma);
  if (o.brightness != 1.0)
    for (int i = 0; i < 3; i++)
      out[i] = Clamp(out[i] * o.brightness);
}
