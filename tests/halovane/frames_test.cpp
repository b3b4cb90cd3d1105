// Frames from the client library through a real halovaned into its record: the means
// of the cells, the options, priorities and take-over, sync on and off, and a server
// that goes away and comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ostream>
#include <string>

#include "fixture.h"
#include "halovane.h"

using testing::HasSubstr;
using Rgb = std::array<int, 3>;

namespace {

// On a 4 by 4 scan range: "a" the top left 2 by 2 cells, "b" the top right ones,
// "c" the bottom half, "dot" just the cell at column 3, row 3 (a region thinner
// than a cell takes the cell its centre lies in).
const char* kGridLights =
    "light a 0 0 0.5 0.5\n"
    "light b 0.5 0 1 0.5\n"
    "light c 0 0.5 1 1\n"
    "light dot 0.9 0.9 0.91 0.91\n";

class CLink {
 public:
  explicit CLink(int port, int priority = 128) : m_h(halovane_init()) {
    m_connected = halovane_connect(m_h, "127.0.0.1", port, 5000000) == 1 &&
                  halovane_setpriority(m_h, priority) == 1;
  }
  ~CLink() { halovane_destroy(m_h); }
  operator void*() const { return m_h; }
  bool Connected() const { return m_connected; }
  std::string Error() const { return halovane_geterror(m_h); }

  void Fill(int width, int height, Rgb colour) {
    halovane_setscanrange(m_h, width, height);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        Set(x, y, colour);
  }
  void Set(int x, int y, Rgb colour) { halovane_addpixelxy(m_h, x, y, colour.data()); }
  int Send(int sync = 1, int* used = nullptr) { return halovane_sendrgb(m_h, sync, used); }

 private:
  void* m_h;
  bool m_connected = false;
};

class Frames : public testing::Test {
 protected:
  // Cut from one driver to the next, so that each frame is a client's own.
  void SetUp() override { ASSERT_TRUE(m_server.Start(std::string(kGridLights) + "fade 0\n")); }
  _Record Last() {
    const std::vector<_Record> r = m_server.Records();
    return r.empty() ? _Record() : r.back();
  }
  CServerProcess m_server;
};

TEST_F(Frames, EachLightGetsTheRoundedMeanOfItsCells) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  link.Fill(4, 4, {0, 0, 0});
  // a: red 10+11+20+20 = 61, a mean of 15.25; green 0+0+0+2, 0.5 rounds up to 1;
  // blue 1+1+1+0, 0.75 rounds to 1.
  link.Set(0, 0, {10, 0, 1});
  link.Set(1, 0, {11, 0, 1});
  link.Set(0, 1, {20, 0, 1});
  link.Set(1, 1, {20, 2, 0});
  // b: all 255 but one cell 0: 191.25 rounds to 191.
  link.Set(2, 0, {255, 255, 255});
  link.Set(3, 0, {255, 255, 255});
  link.Set(2, 1, {255, 255, 255});
  // c: eight cells, one of them 100 and the dot's own cell 7: 107 / 8 = 13.375.
  link.Set(0, 2, {100, 100, 100});
  link.Set(3, 3, {7, 7, 7});
  // Outside the scan range: ignored.
  link.Set(-1, 0, {200, 200, 200});
  link.Set(4, 0, {200, 200, 200});
  link.Set(0, 4, {200, 200, 200});
  int used = -1;
  ASSERT_EQ(link.Send(1, &used), 1) << link.Error();
  EXPECT_EQ(used, 1);

  const _Record r = Last();
  EXPECT_EQ(r.priority, 128);
  ASSERT_EQ(r.lights.size(), 4u);
  EXPECT_EQ(r.lights[0].first, "a");
  EXPECT_EQ(r.lights[3].first, "dot");
  EXPECT_EQ(r.Light("a"), (Rgb{15, 1, 1}));
  EXPECT_EQ(r.Light("b"), (Rgb{191, 191, 191}));
  EXPECT_EQ(r.Light("c"), (Rgb{13, 13, 13}));
  EXPECT_EQ(r.Light("dot"), (Rgb{7, 7, 7}));
}

TEST_F(Frames, AColourOutsideZeroTo255IsClamped) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  link.Fill(4, 4, {0, 0, 0});
  link.Set(3, 3, {-5, 300, 128});
  link.Set(2, 0, {100000, -2147483647 - 1, 255});
  link.Set(3, 0, {256, -1, 0});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("dot"), (Rgb{0, 255, 128}));
  EXPECT_EQ(Last().Light("b"), (Rgb{128, 0, 64}));  // (255 + 255) / 4, 0, 255 / 4
}

TEST_F(Frames, AddPixelFillsRowByRowAndEachSendStartsAtTheTopLeft) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  halovane_setscanrange(link, 4, 4);
  Rgb red = {255, 0, 0}, blue = {0, 0, 255};
  for (int i = 0; i < 16; i++)
    halovane_addpixel(link, (i % 4 < 2 && i < 8 ? red : blue).data());
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{255, 0, 0}));
  EXPECT_EQ(Last().Light("b"), (Rgb{0, 0, 255}));
  for (int i = 0; i < 2; i++)
    halovane_addpixel(link, (Rgb{9, 9, 9}).data());
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{132, 5, 5}));  // red (9 + 9 + 255 + 255) / 4, blue 18 / 4
}

struct OptionCase {
  const char* name;
  const char* setting;
  Rgb in;
  Rgb out;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
  return out << c.name;
}

class FramesOption : public testing::TestWithParam<OptionCase> {};

TEST_P(FramesOption, ChangesTheColourAsDescribed) {
  const OptionCase& c = GetParam();
  CServerProcess server;
  ASSERT_TRUE(server.Start(kGridLights));
  CLink link(server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, c.setting), 1) << link.Error();
  link.Fill(4, 4, c.in);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Light("a"), c.out);
  EXPECT_EQ(r[0].Light("dot"), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramesOption,
    testing::Values(OptionCase{"Defaults", "brightness 1", {17, 130, 251}, {17, 130, 251}},
                    OptionCase{"BrightnessHalf", "brightness 0.5", {200, 101, 51}, {100, 51, 26}},
                    OptionCase{"BrightnessClamps", "brightness 2", {200, 100, 0}, {255, 200, 0}},
                    OptionCase{
                        "SaturationZeroIsGrey", "saturation 0", {200, 100, 10}, {120, 120, 120}},
                    OptionCase{"SaturationTwo", "saturation 2", {150, 100, 100}, {185, 85, 85}},
                    OptionCase{"GammaTwo", "gamma 2", {128, 255, 0}, {64, 255, 0}},
                    OptionCase{"GammaHalf", "gamma 0.5", {64, 255, 0}, {128, 255, 0}},
                    OptionCase{"RedHalf", "red 0.5", {200, 101, 51}, {100, 101, 51}},
                    OptionCase{"GreenClamps", "green 2", {10, 200, 30}, {10, 255, 30}},
                    OptionCase{"BlueOff", "blue 0", {10, 20, 30}, {10, 20, 0}},
                    OptionCase{"Off", "enabled off", {200, 100, 50}, {0, 0, 0}},
                    OptionCase{"OnAgain", "enabled on", {200, 100, 50}, {200, 100, 50}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

struct OptionsCase {
  const char* name;
  std::vector<const char*> settings;
  Rgb in;
  Rgb out;
};

class FramesOptions : public testing::TestWithParam<OptionsCase> {};

// The steps of a light's colour in their order: on/off, saturation, white balance, gamma,
// brightness.
TEST_P(FramesOptions, CombineInTheirOrder) {
  const OptionsCase& c = GetParam();
  CServerProcess server;
  ASSERT_TRUE(server.Start(kGridLights));
  CLink link(server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  for (const char* setting : c.settings)
    ASSERT_EQ(halovane_setoption(link, 2, setting), 1) << setting << ": " << link.Error();
  link.Fill(4, 4, c.in);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Light("c"), c.out);
  EXPECT_EQ(r[0].Light("a"), c.in);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramesOptions,
    testing::Values(
        // Grey 100, red doubled, squared: 255 (200 / 255)^2 = 156.9 and 39.2, halved.
        OptionsCase{"AllOfThem",
                    {"brightness 0.5", "gamma 2", "red 2", "saturation 0"},
                    {100, 100, 100},
                    {78, 20, 20}},
        // The gain clamps at 255 before brightness halves it.
        OptionsCase{
            "GainBeforeBrightness", {"brightness 0.5", "red 2"}, {200, 50, 0}, {128, 25, 0}},
        // 255 (127.5 / 255)^0.5 = 180.3 of red at a gain of 0.5; after gamma it were 128.
        OptionsCase{"GainBeforeGamma", {"gamma 0.5", "red 0.5"}, {255, 64, 0}, {180, 128, 0}},
        OptionsCase{"SaturationBeforeGain", {"saturation 0", "blue 2"}, {0, 0, 100}, {11, 11, 23}},
        OptionsCase{"OffIsOffWhateverTheGains",
                    {"enabled off", "red 2", "green 2", "blue 2"},
                    {100, 100, 100},
                    {0, 0, 0}}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// A 8 by 8 grid with black bars of two rows: once they held for the frames asked, the
// lights are laid over the rows between them, one in from each bar: rows 3 and 4.
TEST_F(Frames, BlackBarsAreLeftOutOnceTheyHeld) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, "blackborder-frames 2"), 1) << link.Error();
  const Rgb film = {200, 100, 40}, black = {0, 0, 0}, half = {100, 50, 20};
  auto middle = [&link](Rgb colour) {
    for (int y = 2; y < 6; y++)
      for (int x = 0; x < 8; x++)
        link.Set(x, y, colour);
  };
  link.Fill(8, 8, black);
  middle(film);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  // Rows 0 to 3 of the whole grid: half of them black.
  EXPECT_EQ(Last().Light("a"), half);
  EXPECT_EQ(Last().Light("dot"), black);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  // Row 3, and the dot at the last cell the lights see.
  EXPECT_EQ(Last().Light("a"), film);
  EXPECT_EQ(Last().Light("c"), film);
  EXPECT_EQ(Last().Light("dot"), film);
  // A fade to black and back leaves the border.
  middle(black);
  for (int k = 0; k < 3; k++)
    ASSERT_EQ(link.Send(), 1) << link.Error();
  middle(film);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), film);
  // Switched off, the whole grid counts again at once.
  ASSERT_EQ(halovane_setoption(link, -1, "blackborder off"), 1) << link.Error();
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), half);
  // On again, the border is found anew.
  ASSERT_EQ(halovane_setoption(link, -1, "blackborder on"), 1) << link.Error();
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), half);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), film);
  // So does a new scan range, even of the same size.
  link.Fill(8, 8, black);
  middle(film);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), half);
}

TEST_F(Frames, AnOptionForOneLightLeavesTheOthers) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 1, "brightness 0.5"), 1) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 2, "enabled off"), 1) << link.Error();
  EXPECT_STREQ(halovane_getoption(link, 1, "brightness"), "0.5");
  EXPECT_STREQ(halovane_getoption(link, 0, "brightness"), "1.0");
  EXPECT_STREQ(halovane_getoption(link, 2, "enabled"), "off");
  EXPECT_STREQ(halovane_getoption(link, -1, "enabled"), "on");
  link.Fill(4, 4, {100, 100, 100});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{100, 100, 100}));
  EXPECT_EQ(Last().Light("b"), (Rgb{50, 50, 50}));
  EXPECT_EQ(Last().Light("c"), (Rgb{0, 0, 0}));
  // All lights at once overrides what single lights had.
  ASSERT_EQ(halovane_setoption(link, -1, "brightness 2"), 1) << link.Error();
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{200, 200, 200}));
  EXPECT_EQ(Last().Light("b"), (Rgb{200, 200, 200}));
}

TEST_F(Frames, SmoothingKeepsAShareOfThePreviousColour) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, "smoothing 0.5"), 1) << link.Error();
  link.Fill(4, 4, {0, 0, 0});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  link.Fill(4, 4, {255, 255, 255});
  std::vector<int> reds;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(link.Send(), 1) << link.Error();
    reds.push_back(Last().Light("a")[0]);
  }
  // 127.5, 191.25, 223.125, 239.0625
  EXPECT_EQ(reds, (std::vector<int>{128, 191, 223, 239}));
}

// A step that would take a channel past 0..255 clamps it before smoothing, so what the
// next send keeps of it is a share of the clamped colour, not of the overflow.
class SmoothedClamp : public testing::TestWithParam<OptionCase> {};

TEST_P(SmoothedClamp, SmoothingStartsFromTheClampedColour) {
  const OptionCase& c = GetParam();
  CServerProcess server;
  ASSERT_TRUE(server.Start(kGridLights));
  CLink link(server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, "smoothing 0.5"), 1) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, c.setting), 1) << link.Error();
  link.Fill(4, 4, c.in);
  ASSERT_EQ(link.Send(), 1) << link.Error();
  link.Fill(4, 4, {0, 0, 0});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].Light("a"), c.out) << "first send " << testing::PrintToString(r[0].Light("a"));
}

// The second send's colour: half of the first, clamped one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothedClamp,
    testing::Values(OptionCase{"Brightness", "brightness 2", {200, 100, 0}, {128, 100, 0}},
                    OptionCase{"Gain", "green 2", {10, 200, 30}, {5, 128, 15}},
                    // Grey 81.76: red 418.2 and green -61.8 before the clamp.
                    OptionCase{"Saturation", "saturation 2", {250, 10, 10}, {128, 0, 0}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Sends with every option at its default shade nothing; smoothing switched on later
// starts from what they showed.
TEST_F(Frames, SmoothingTakesOverFromWhatPlainSendsShowed) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  link.Fill(4, 4, {200, 100, 0});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  link.Fill(4, 4, {0, 0, 0});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, "smoothing 0.5"), 1) << link.Error();
  link.Fill(4, 4, {255, 255, 255});
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{128, 128, 128}));  // from black, not from the first send
  ASSERT_EQ(halovane_setoption(link, -1, "smoothing 0"), 1) << link.Error();
  ASSERT_EQ(link.Send(), 1) << link.Error();
  EXPECT_EQ(Last().Light("a"), (Rgb{255, 255, 255}));
}

// Lights that share a delay take the same earlier send; a light without one does not wait.
TEST_F(Frames, LightsWithTheSameDelaySwitchTogether) {
  using Clock = std::chrono::steady_clock;
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 0, "delay 300"), 1) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 2, "delay 300"), 1) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 3, "delay 600"), 1) << link.Error();
  link.Fill(4, 4, {255, 0, 0});
  const auto redFrom = Clock::now();
  while (Clock::now() - redFrom < std::chrono::milliseconds(700)) {
    ASSERT_EQ(link.Send(), 1) << link.Error();
    usleep(20000);
  }
  link.Fill(4, 4, {0, 0, 255});
  const Rgb red = {255, 0, 0}, blue = {0, 0, 255};
  bool allBlue = false;
  const auto blueFrom = Clock::now();
  while (!allBlue && Clock::now() - blueFrom < std::chrono::seconds(10)) {
    ASSERT_EQ(link.Send(), 1) << link.Error();
    const _Record r = Last();
    EXPECT_EQ(r.Light("b"), blue);
    EXPECT_EQ(r.Light("a"), r.Light("c"));
    EXPECT_TRUE(r.Light("a") == red || r.Light("a") == blue);
    if (r.Light("a") == red) {
      EXPECT_EQ(r.Light("dot"), red);  // the longer delay switches later
    }
    allBlue = r.Light("dot") == blue;
    usleep(20000);
  }
  EXPECT_TRUE(allBlue);
}

TEST_F(Frames, DelayHoldsTheColourBack) {
  using Clock = std::chrono::steady_clock;
  const auto kDelay = std::chrono::milliseconds(400);
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, 0, "delay 400"), 1) << link.Error();
  link.Fill(4, 4, {255, 0, 0});
  const auto redFrom = Clock::now();
  while (Clock::now() - redFrom < kDelay + std::chrono::milliseconds(100)) {
    ASSERT_EQ(link.Send(), 1) << link.Error();
    usleep(20000);
  }
  link.Fill(4, 4, {0, 0, 255});
  const auto blueFrom = Clock::now();
  size_t before = m_server.Records().size();
  bool sawBlue = false;
  while (!sawBlue && Clock::now() - blueFrom < std::chrono::seconds(5)) {
    ASSERT_EQ(link.Send(), 1) << link.Error();
    const auto sent = Clock::now();
    const _Record r = Last();
    EXPECT_EQ(r.Light("b"), (Rgb{0, 0, 255}));  // no delay on "b"
    sawBlue = r.Light("a") == Rgb{0, 0, 255};
    // Whatever was sent before the delay had passed since blue began is still red.
    if (sent - blueFrom < kDelay) {
      EXPECT_EQ(r.Light("a"), (Rgb{255, 0, 0}));
    }
    usleep(20000);
  }
  EXPECT_TRUE(sawBlue);
  EXPECT_GT(m_server.Records().size(), before);
}

TEST_F(Frames, SyncOnWritesOneRecordPerSend) {
  CLink link(m_server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  link.Fill(4, 4, {1, 2, 3});
  for (int i = 0; i < 25; i++) {
    link.Set(0, 0, {4 * i, 0, 0});
    ASSERT_EQ(link.Send(1), 1) << link.Error();
  }
  usleep(300000);  // no frames of its own in between or after
  const std::vector<_Record> r = m_server.Records();
  ASSERT_EQ(r.size(), 25u);
  for (int i = 0; i < 25; i++)
    EXPECT_EQ(r[i].Light("a")[0], i + 1) << i;  // (4i + 3) / 4 rounded
}

TEST(FramesSyncOff, TheServerOutputsAtItsOwnRate) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kGridLights) + "rate 50\n"));
  CLink link(server.Port());
  ASSERT_TRUE(link.Connected()) << link.Error();
  link.Fill(4, 4, {9, 8, 7});
  int used = -1;
  ASSERT_EQ(link.Send(0, &used), 1) << link.Error();
  EXPECT_EQ(used, 1);
  ASSERT_TRUE(server.WaitForRecords(6, 10000));
  for (const _Record& r : server.Records()) {
    EXPECT_EQ(r.Light("c"), (Rgb{9, 8, 7}));
    EXPECT_EQ(r.priority, 128);
  }
  // Back to sync: the steady output stops, each send writes one line.
  ASSERT_EQ(link.Send(1), 1) << link.Error();
  usleep(100000);
  const size_t settled = server.Records().size();
  usleep(300000);
  EXPECT_EQ(server.Records().size(), settled);
}

TEST_F(Frames, TheLowestPriorityNumberDrivesAndTheNextTakesOver) {
  CLink* first = new CLink(m_server.Port(), 10);
  CLink second(m_server.Port(), 20);
  ASSERT_TRUE(first->Connected()) << first->Error();
  ASSERT_TRUE(second.Connected()) << second.Error();
  first->Fill(4, 4, {255, 0, 0});
  second.Fill(4, 4, {0, 255, 0});
  int used = -1;
  // Only a client that has sent a frame drives: the first has not yet.
  ASSERT_EQ(second.Send(1, &used), 1) << second.Error();
  EXPECT_EQ(used, 1);
  ASSERT_EQ(first->Send(1, &used), 1) << first->Error();
  EXPECT_EQ(used, 1);
  ASSERT_EQ(second.Send(1, &used), 1);
  EXPECT_EQ(used, 0);
  std::vector<_Record> r = m_server.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].priority, 20);
  EXPECT_EQ(r[0].Light("a"), (Rgb{0, 255, 0}));
  EXPECT_EQ(r[1].priority, 10);
  EXPECT_EQ(r[1].Light("a"), (Rgb{255, 0, 0}));

  // A priority can change while connected: now the second client drives.
  ASSERT_EQ(halovane_setpriority(second, 5), 1) << second.Error();
  ASSERT_EQ(second.Send(1, &used), 1);
  EXPECT_EQ(used, 1);
  ASSERT_EQ(first->Send(1, &used), 1);
  EXPECT_EQ(used, 0);
  ASSERT_EQ(halovane_setpriority(second, 20), 1) << second.Error();

  delete first;  // leaves: the waiting one takes over with its next send
  bool tookOver = false;
  for (int i = 0; i < 200 && !tookOver; i++) {
    ASSERT_EQ(second.Send(1, &used), 1) << second.Error();
    tookOver = used == 1;
    if (!tookOver)
      usleep(10000);
  }
  ASSERT_TRUE(tookOver);
  r = m_server.Records();
  EXPECT_EQ(r.back().priority, 20);
  EXPECT_EQ(r.back().Light("a"), (Rgb{0, 255, 0}));
}

TEST_F(Frames, TheFirstOfTwoWithTheSamePriorityDrives) {
  CLink first(m_server.Port(), 50);
  CLink second(m_server.Port(), 50);
  ASSERT_TRUE(first.Connected() && second.Connected());
  first.Fill(4, 4, {1, 1, 1});
  second.Fill(4, 4, {2, 2, 2});
  int used = -1;
  ASSERT_EQ(second.Send(1, &used), 1);
  EXPECT_EQ(used, 1);  // the only one with a frame
  ASSERT_EQ(first.Send(1, &used), 1);
  EXPECT_EQ(used, 1);  // the older one, once it sends
  ASSERT_EQ(second.Send(1, &used), 1);
  EXPECT_EQ(used, 0);
}

TEST(FramesRecovery, TheClientComesBackWithPriorityAndOptionsWhenTheServerDoes) {
  auto server = std::make_unique<CServerProcess>();
  ASSERT_TRUE(server->Start(kGridLights));
  const int port = server->Port();
  CLink link(port, 42);
  ASSERT_TRUE(link.Connected()) << link.Error();
  ASSERT_EQ(halovane_setoption(link, -1, "brightness 0.5"), 1);
  ASSERT_EQ(halovane_setoption(link, 3, "enabled off"), 1);
  link.Fill(4, 4, {200, 100, 40});
  ASSERT_EQ(link.Send(), 1) << link.Error();

  server->Process().Signal(SIGKILL);
  ASSERT_TRUE(server->Process().WaitExit(10000));
  int failures = 0;
  std::string error;
  for (int i = 0; i < 10; i++) {
    if (link.Send() == 0) {
      failures++;
      error = link.Error();
    }
    usleep(20000);
  }
  EXPECT_EQ(failures, 10);
  EXPECT_THAT(error, HasSubstr("127.0.0.1:" + std::to_string(port)));

  server = std::make_unique<CServerProcess>();
  ASSERT_TRUE(server->Start(kGridLights, {}, port));
  bool back = false;
  for (int i = 0; i < 400 && !back; i++) {  // about once a second it tries again
    back = link.Send() == 1;
    if (!back)
      usleep(20000);
  }
  ASSERT_TRUE(back) << link.Error();
  const std::vector<_Record> r = server->Records();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().priority, 42);
  EXPECT_EQ(r.back().Light("a"), (Rgb{100, 50, 20}));
  EXPECT_EQ(r.back().Light("dot"), (Rgb{0, 0, 0}));
}

TEST(FramesRecovery, ReconnectsAtMostAboutOnceASecond) {
  const int port = FreePort();
  CServerProcess server;
  ASSERT_TRUE(server.Start(kGridLights, {}, port));
  CLink link(port);
  ASSERT_TRUE(link.Connected()) << link.Error();
  server.Process().Signal(SIGKILL);
  ASSERT_TRUE(server.Process().WaitExit(10000));
  // Many calls in a short while: they fail at once with the reason, without a
  // connect for each of them.
  int reconnectTexts = 0, waitTexts = 0;
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(link.Send(), 0);
    const std::string e = link.Error();
    reconnectTexts += e.find("cannot reconnect") != std::string::npos;
    waitTexts += e.find("trying again shortly") != std::string::npos;
    usleep(10000);
  }
  EXPECT_LE(reconnectTexts, 2);
  EXPECT_GE(waitTexts, 45);
}

}  // namespace
