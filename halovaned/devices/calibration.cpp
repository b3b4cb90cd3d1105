#include "calibration.h"

#include <cmath>

#include "decimal.h"

namespace {

const char* const kKeys[5] = {"red", "green", "blue", "gamma", "min"};

struct _Range {
  double min, max;
};

const _Range kRanges[5] = {{0, 2}, {0, 2}, {0, 2}, {0.1, 5}, {0, 64}};

int KeyIndex(const std::string& key) {
  for (int i = 0; i < 5; i++)
    if (key == kKeys[i])
      return i;
  return -1;
}

std::string RangeText(int key) {
  return DecimalText(kRanges[key].min) + " to " + DecimalText(kRanges[key].max);
}

}  // namespace

bool IsCalibrationKey(const std::string& key) {
  return KeyIndex(key) >= 0;
}

bool SetCalibration(_Calibration& c, const std::string& key, double value, std::string& error) {
  const int k = KeyIndex(key);
  const bool whole = k != 4 || value == std::floor(value);
  if (k < 0 || !whole || !(value >= kRanges[k].min && value <= kRanges[k].max)) {
    error = k < 0 ? "unknown calibration key \"" + key + "\""
                  : key + " " + DecimalText(value) + " is out of range, " + RangeText(k) +
                        (k == 4 ? ", a whole number" : "");
    return false;
  }
  if (k < 3)
    c.gains[k] = value;
  else if (k == 3)
    c.gamma = value;
  else
    c.min = static_cast<int>(value);
  return true;
}

bool ParseCalibration(_Calibration& c, const std::string& key, const std::string& text,
                      std::string& error) {
  double value = 0;
  const int k = KeyIndex(key);
  if (k < 0)
    return SetCalibration(c, key, 0, error);
  if (!ParseDecimal(text, value) || (k == 4 && text.find('.') != std::string::npos) ||
      !SetCalibration(c, key, value, error)) {
    error = key + " \"" + text + "\" is out of range, " + RangeText(k) +
            (k == 4 ? ", a whole number" : "");
    return false;
  }
  return true;
}

CCalibration::CCalibration(const _Calibration& values) : m_values(values) {
  for (int channel = 0; channel < 3; channel++) {
    for (int v = 0; v < 256; v++) {
      const double gained = std::fmin(1.0, v * values.gains[channel] / 255.0);
      const double shaped = values.gamma == 1 ? gained : std::pow(gained, values.gamma);
      int out = static_cast<int>(std::floor(255.0 * shaped + 0.5));
      if (out <= values.min)
        out = 0;
      m_tables[channel][v] = static_cast<uint8_t>(out);
      m_identity = m_identity && out == v;
    }
  }
}
