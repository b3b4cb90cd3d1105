#pragma once

// A device's calibration, because two strips never show the same white: a gain for red,
// green and blue, a gamma, and the darkest value a channel is sent at. Made into one
// table a channel when the line is read, so that the pass that lays a device's bytes
// pays a look-up a channel and nothing more.

#include <cstdint>
#include <string>

struct _Calibration {
  double gains[3] = {1, 1, 1};  // red, green, blue: 0 to 2
  double gamma = 1;             // 0.1 to 5
  int min = 0;                  // 0 to 64: a channel at or below it is sent as 0

  bool operator==(const _Calibration& o) const {
    return gains[0] == o.gains[0] && gains[1] == o.gains[1] && gains[2] == o.gains[2] &&
           gamma == o.gamma && min == o.min;
  }
  bool operator!=(const _Calibration& o) const { return !(*this == o); }
};

// One value of `key` (red, green, blue, gamma or min: a device line's keys and the
// calibrate command's) as a number; false with the reason when it is out of its range.
bool SetCalibration(_Calibration& calibration, const std::string& key, double value,
                    std::string& error);
// The same for the value as written on a device line.
bool ParseCalibration(_Calibration& calibration, const std::string& key, const std::string& text,
                      std::string& error);
bool IsCalibrationKey(const std::string& key);

class CCalibration {
 public:
  explicit CCalibration(const _Calibration& values = _Calibration());

  const _Calibration& Values() const { return m_values; }
  // Every table gives each value back as it is: the pass need not look anything up.
  bool Identity() const { return m_identity; }
  // What a value of red (0), green (1) or blue (2) is sent as: gained (at most 255),
  // then 255 * (c / 255) ^ gamma rounded, then 0 when at or below min.
  const uint8_t* Table(int channel) const { return m_tables[channel]; }

 private:
  _Calibration m_values;
  uint8_t m_tables[3][256];
  bool m_identity = true;
};
