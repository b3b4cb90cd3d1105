// A device's calibration tables: gains, then gamma, then the darkest value sent, each
// checked against values worked out by hand; and the ranges the keys take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calibration.h"

namespace {

_Calibration Values(double red, double green, double blue, double gamma, int min) {
  _Calibration c;
  c.gains[0] = red;
  c.gains[1] = green;
  c.gains[2] = blue;
  c.gamma = gamma;
  c.min = min;
  return c;
}

struct _Point {
  int channel, in, out;
};

struct _TableCase {
  const char* name;
  _Calibration values;
  std::vector<_Point> points;
};

class CalibrationTable : public testing::TestWithParam<_TableCase> {};

TEST_P(CalibrationTable, SendsWhatTheValuesSay) {
  const CCalibration table(GetParam().values);
  EXPECT_FALSE(table.Identity());
  for (const _Point& p : GetParam().points)
    EXPECT_EQ(table.Table(p.channel)[p.in], p.out) << "channel " << p.channel << " in " << p.in;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationTable,
    testing::Values(
        // Each gain on its own channel only; a gain above 1 stops at 255.
        _TableCase{
            "Gains",
            Values(0.5, 2, 0, 1, 0),
            {{0, 255, 128}, {0, 100, 50}, {1, 100, 200}, {1, 200, 255}, {2, 255, 0}, {0, 0, 0}}},
        // 255 * (c / 255) ^ 2.2, rounded: the middle tones darker, the ends where they were.
        _TableCase{"Gamma",
                   Values(1, 1, 1, 2.2, 0),
                   {{0, 0, 0}, {0, 128, 56}, {1, 64, 12}, {2, 255, 255}, {2, 254, 253}}},
        // Gain first, then gamma: red 200 at 0.5 is 100, then 255 * (100 / 255) ^ 2 = 39.
        _TableCase{"GainThenGamma", Values(0.5, 1, 1, 2, 0), {{0, 200, 39}, {1, 200, 157}}},
        // At or below min a channel is sent as 0, and above it as it is.
        _TableCase{"Min", Values(1, 1, 1, 1, 4), {{0, 4, 0}, {1, 3, 0}, {2, 5, 5}, {0, 255, 255}}},
        // min judges what leaves, after gain and gamma: at 2.2, 20 gives 1 and 40 gives 4,
        // both sent as 0; 41 gives 5.
        // The documentation's example: green=0.9 blue=0.8 gamma=2.2 min=4.
        _TableCase{"TheDocumentedExample",
                   Values(1, 0.9, 0.8, 2.2, 4),
                   {{0, 200, 0x95},
                    {1, 200, 0x77},
                    {2, 200, 0x5b},
                    {0, 255, 0xff},
                    {1, 147, 0x3c},
                    {2, 41, 0},
                    {0, 60, 0x0b},
                    {1, 40, 0},
                    {2, 20, 0}}},
        _TableCase{"MinAfterGamma",
                   Values(1, 1, 1, 2.2, 4),
                   {{0, 20, 0}, {0, 40, 0}, {0, 41, 5}, {0, 128, 56}}}),
    [](const testing::TestParamInfo<_TableCase>& info) { return info.param.name; });

TEST(Calibration, TheDefaultsChangeNothing) {
  const CCalibration table;
  EXPECT_TRUE(table.Identity());
  for (int c = 0; c < 3; c++)
    for (int v = 0; v < 256; v++)
      ASSERT_EQ(table.Table(c)[v], v);
}

TEST(Calibration, KeysAndTheirRanges) {
  _Calibration c;
  std::string error;
  EXPECT_TRUE(SetCalibration(c, "green", 0.25, error));
  EXPECT_TRUE(SetCalibration(c, "gamma", 0.1, error));
  EXPECT_TRUE(SetCalibration(c, "min", 64, error));
  EXPECT_EQ(c, Values(1, 0.25, 1, 0.1, 64));
  EXPECT_FALSE(SetCalibration(c, "red", 2.001, error));
  EXPECT_EQ(error, "red 2.001 is out of range, 0 to 2");
  EXPECT_FALSE(SetCalibration(c, "gamma", 5.01, error));
  EXPECT_EQ(error, "gamma 5.01 is out of range, 0.1 to 5");
  EXPECT_FALSE(SetCalibration(c, "min", 2.5, error));
  EXPECT_EQ(error, "min 2.5 is out of range, 0 to 64, a whole number");
  EXPECT_FALSE(SetCalibration(c, "white", 1, error));
  EXPECT_EQ(error, "unknown calibration key \"white\"");
  EXPECT_EQ(c, Values(1, 0.25, 1, 0.1, 64)) << "a refused value changes nothing";
  EXPECT_TRUE(ParseCalibration(c, "blue", "0.8", error));
  EXPECT_EQ(c.gains[2], 0.8);
}

}  // namespace
