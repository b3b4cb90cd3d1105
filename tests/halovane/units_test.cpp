// The pieces under the server and the library that a process test reaches only
// roughly: the line buffer at its limit, the frame parser, the configuration reader,
// the cell map and the history of delayed frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cellmap.h"
#include "config.h"
#include "history.h"
#include "protocol.h"

using protocol::_Light;
using protocol::_Rgb;
using testing::HasSubstr;

namespace {

TEST(LineBuffer, HandsOutWholeLinesAcrossFeeds) {
  protocol::CLineBuffer b;
  std::string line;
  b.Feed("HVL", 3);
  EXPECT_FALSE(b.Next(line));
  b.Feed(" 1\r\nPI", 6);
  ASSERT_TRUE(b.Next(line));
  EXPECT_EQ(line, "HVL 1");
  EXPECT_FALSE(b.Next(line));
  b.Feed("NG\n\n", 4);
  ASSERT_TRUE(b.Next(line));
  EXPECT_EQ(line, "PING");
  ASSERT_TRUE(b.Next(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(b.Overflow());
}

TEST(LineBuffer, ALineAtTheLimitPassesOneByteMoreOverflows) {
  protocol::CLineBuffer ok, over, endless;
  const std::string longest(protocol::kMaxLine - 1, 'x');
  std::string line;
  ok.Feed((longest + "\n").data(), longest.size() + 1);
  ASSERT_TRUE(ok.Next(line));
  EXPECT_EQ(line.size(), protocol::kMaxLine - 1);

  over.Feed((longest + "x\n").data(), longest.size() + 2);
  EXPECT_FALSE(over.Next(line));
  EXPECT_TRUE(over.Overflow());

  const std::string chunk(1000, 'y');
  for (int i = 0; i < 5 && !endless.Overflow(); i++) {
    endless.Feed(chunk.data(), chunk.size());
    endless.Next(line);
  }
  EXPECT_TRUE(endless.Overflow());
}

TEST(Frame, RoundTripsAndRefusesWhatIsNotExactlyAFrame) {
  const std::vector<_Rgb> colours = {{255, 0, 16}, {1, 2, 3}};
  const std::string line = protocol::FormatFrame(false, colours);
  EXPECT_EQ(line, "FRAME 0 ff0010 010203");
  bool sync = true;
  std::vector<_Rgb> back;
  std::string error;
  ASSERT_TRUE(protocol::ParseFrame(line, 2, sync, back, error)) << error;
  EXPECT_FALSE(sync);
  EXPECT_EQ(back, colours);
  for (const char* bad : {"FRAME 1 ff0010 01020", "FRAME 1 ff0010 0102030", "FRAME 1 FF0010 010203",
                          "FRAME 1 ff0010  010203", "FRAME 1 ff0010 010203 ", "FRAME", "FRAME 1",
                          "FRAME -1 ff0010 010203"})
    EXPECT_FALSE(protocol::ParseFrame(bad, 2, sync, back, error)) << bad;
}

TEST(Config, ReadsLightsAndSettings) {
  _Config c;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("# lights\n"
                  "light top 0 0 1 0.25   # the strip above\n"
                  "\tlight\tside  .5 0.000001 1.0 1\n"
                  "rate 50\nhello-timeout 0.5\nidle-timeout 12\nmax-clients 3\n",
                  "x.conf", c, error))
      << error;
  ASSERT_EQ(c.lights.size(), 2u);
  EXPECT_EQ(c.lights[1].name, "side");
  EXPECT_EQ(c.lights[0].region.bottom, 250000);
  EXPECT_EQ(c.lights[1].region.left, 500000);
  EXPECT_EQ(c.lights[1].region.top, 1);
  EXPECT_EQ(c.lights[1].region.right, 1000000);
  EXPECT_EQ(c.rate, 50);
  EXPECT_EQ(c.helloTimeoutMs, 500);
  EXPECT_EQ(c.idleTimeoutMs, 12000);
  EXPECT_EQ(c.maxClients, 3);
}

TEST(Config, LinesMayEndInCarriageReturnAndNewline) {
  _Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig("# lights\r\nlight a 0 0 1 1\r\nrate 5\r\n", "x.conf", c, error))
      << error;
  EXPECT_EQ(c.lights.size(), 1u);
  EXPECT_EQ(c.rate, 5);
}

TEST(Config, TheShippedFileHasFiftyLightsAlongTheEdges) {
  _Config c;
  std::string error;
  ASSERT_TRUE(LoadConfig(LIGHTS_CONF, c, error)) << error;
  ASSERT_EQ(c.lights.size(), 50u);
  for (const _Light& l : c.lights) {
    const protocol::_Region& r = l.region;
    const bool onAnEdge =
        r.left == 0 || r.top == 0 || r.right == protocol::kScale || r.bottom == protocol::kScale;
    EXPECT_TRUE(onAnEdge) << l.name;
  }
}

// Which cells of a scan range a light takes, seen through the means.
TEST(CellMap, ALightTakesTheCellsWhoseCentresItsRegionHolds) {
  const int w = 8, h = 2;
  std::vector<_Rgb> cells(w * h);
  for (int x = 0; x < w; x++)
    cells[x] = cells[w + x] = {static_cast<uint8_t>(x * 10), 0, 0};
  std::vector<_Light> lights = {
      {"left-quarter", {0, 0, 250000, 1000000}},         // columns 0, 1
      {"edge-on-centre", {187500, 0, 312500, 1000000}},  // column 1 only (2's centre at 0.3125)
      {"thin", {810000, 0, 811000, 1000000}},            // no centre: the cell of 0.8105, column 6
      {"everything", {0, 0, 1000000, 1000000}}};
  CCellMap map;
  map.Build(w, h, lights);
  std::vector<_Rgb> means(lights.size());
  map.Means(cells, means);
  EXPECT_EQ(means[0].r, 5);  // (0 + 10) / 2
  EXPECT_EQ(means[1].r, 10);
  EXPECT_EQ(means[2].r, 60);
  EXPECT_EQ(means[3].r, 35);  // 280 / 8
}

TEST(History, PicksTheNewestFrameOldEnoughAndForgetsWhatNoDelayNeeds) {
  CHistory history;
  for (int i = 0; i < 10; i++)
    history.Push(i * 100, {{static_cast<uint8_t>(i), 0, 0}});
  _Rgb c;
  ASSERT_TRUE(history.Pick(0, 250, 900, c));
  EXPECT_EQ(c.r, 6);
  EXPECT_FALSE(history.Pick(0, 1000, 900, c));
  history.Prune(900, 300);
  EXPECT_EQ(history.Size(), 4u);  // 600 answers a delay of 300 at 900
  ASSERT_TRUE(history.Pick(0, 300, 900, c));
  EXPECT_EQ(c.r, 6);
  for (int i = 0; i < 5000; i++)
    history.Push(1000 + i, {{0, 0, 0}});
  EXPECT_EQ(history.Size(), CHistory::kMaxFrames);
}

}  // namespace
