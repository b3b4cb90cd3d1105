// The layout line: the shipped lights it stands for, the strip's order from each corner
// both ways round, depths, gaps, an offset start, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "config.h"
#include "layout.h"

using protocol::_Light;
using testing::HasSubstr;

namespace {

// The 50 lights halovaned shipped with, written out one by one.
const char* kShippedLights = R"(
light top-1 0 0 0.0625 0.15
light top-2 0.0625 0 0.125 0.15
light top-3 0.125 0 0.1875 0.15
light top-4 0.1875 0 0.25 0.15
light top-5 0.25 0 0.3125 0.15
light top-6 0.3125 0 0.375 0.15
light top-7 0.375 0 0.4375 0.15
light top-8 0.4375 0 0.5 0.15
light top-9 0.5 0 0.5625 0.15
light top-10 0.5625 0 0.625 0.15
light top-11 0.625 0 0.6875 0.15
light top-12 0.6875 0 0.75 0.15
light top-13 0.75 0 0.8125 0.15
light top-14 0.8125 0 0.875 0.15
light top-15 0.875 0 0.9375 0.15
light top-16 0.9375 0 1 0.15
light right-1 0.9 0 1 0.111111
light right-2 0.9 0.111111 1 0.222222
light right-3 0.9 0.222222 1 0.333333
light right-4 0.9 0.333333 1 0.444444
light right-5 0.9 0.444444 1 0.555556
light right-6 0.9 0.555556 1 0.666667
light right-7 0.9 0.666667 1 0.777778
light right-8 0.9 0.777778 1 0.888889
light right-9 0.9 0.888889 1 1
light bottom-1 0.9375 0.85 1 1
light bottom-2 0.875 0.85 0.9375 1
light bottom-3 0.8125 0.85 0.875 1
light bottom-4 0.75 0.85 0.8125 1
light bottom-5 0.6875 0.85 0.75 1
light bottom-6 0.625 0.85 0.6875 1
light bottom-7 0.5625 0.85 0.625 1
light bottom-8 0.5 0.85 0.5625 1
light bottom-9 0.4375 0.85 0.5 1
light bottom-10 0.375 0.85 0.4375 1
light bottom-11 0.3125 0.85 0.375 1
light bottom-12 0.25 0.85 0.3125 1
light bottom-13 0.1875 0.85 0.25 1
light bottom-14 0.125 0.85 0.1875 1
light bottom-15 0.0625 0.85 0.125 1
light bottom-16 0 0.85 0.0625 1
light left-1 0 0.888889 0.1 1
light left-2 0 0.777778 0.1 0.888889
light left-3 0 0.666667 0.1 0.777778
light left-4 0 0.555556 0.1 0.666667
light left-5 0 0.444444 0.1 0.555556
light left-6 0 0.333333 0.1 0.444444
light left-7 0 0.222222 0.1 0.333333
light left-8 0 0.111111 0.1 0.222222
light left-9 0 0 0.1 0.111111
)";

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

std::vector<_Light> Layout(const std::string& line) {
  std::vector<_Light> lights;
  std::string error;
  EXPECT_TRUE(ParseLayout(Words(line), lights, error)) << line << ": " << error;
  return lights;
}

std::string Names(const std::vector<_Light>& lights) {
  std::string names;
  for (const _Light& l : lights)
    names += (names.empty() ? "" : " ") + l.name;
  return names;
}

std::string Region(const _Light& l) {
  const protocol::_Region& r = l.region;
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
         " " + std::to_string(r.bottom);
}

TEST(Layout, TheShippedFileIsTheFiftyLightsItHadOneByOne) {
  _Config shipped, written;
  std::string error;
  ASSERT_TRUE(LoadConfig(LIGHTS_CONF, shipped, error)) << error;
  ASSERT_TRUE(ParseConfig(kShippedLights, "old", written, error)) << error;
  ASSERT_EQ(shipped.lights.size(), 50u);
  ASSERT_EQ(shipped.lights.size(), written.lights.size());
  for (size_t i = 0; i < written.lights.size(); i++) {
    EXPECT_EQ(shipped.lights[i].name, written.lights[i].name) << i;
    EXPECT_EQ(Region(shipped.lights[i]), Region(written.lights[i])) << written.lights[i].name;
  }
  EXPECT_TRUE(shipped.devices.empty());
}

struct StripCase {
  const char* keys;
  const char* names;
  const char* firstRegion;  // left top right bottom, millionths
};

class LayoutStrip : public testing::TestWithParam<StripCase> {};

// Two lights along the top and bottom, one on each side: the order says where the
// strip starts and which way it runs; the first light's region which end of its edge.
TEST_P(LayoutStrip, RunsFromItsCornerTheWayItGoes) {
  const std::vector<_Light> lights =
      Layout(std::string("layout top=2 right=1 bottom=2 left=1 ") + GetParam().keys);
  EXPECT_EQ(Names(lights), GetParam().names);
  ASSERT_FALSE(lights.empty());
  EXPECT_EQ(Region(lights[0]), GetParam().firstRegion);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, LayoutStrip,
    testing::Values(
        StripCase{"", "top-1 top-2 right-1 bottom-1 bottom-2 left-1", "0 0 500000 150000"},
        StripCase{"start=top-right", "right-1 bottom-1 bottom-2 left-1 top-1 top-2",
                  "850000 0 1000000 1000000"},
        StripCase{"start=bottom-right", "bottom-1 bottom-2 left-1 top-1 top-2 right-1",
                  "500000 850000 1000000 1000000"},
        StripCase{"start=bottom-left", "left-1 top-1 top-2 right-1 bottom-1 bottom-2",
                  "0 0 150000 1000000"},
        StripCase{"direction=counterclockwise", "left-1 bottom-1 bottom-2 right-1 top-1 top-2",
                  "0 0 150000 1000000"},
        StripCase{"start=top-right direction=counterclockwise",
                  "top-1 top-2 left-1 bottom-1 bottom-2 right-1", "500000 0 1000000 150000"},
        StripCase{"start=bottom-right direction=counterclockwise",
                  "right-1 top-1 top-2 left-1 bottom-1 bottom-2", "850000 0 1000000 1000000"},
        StripCase{"direction=counterclockwise start=bottom-left",
                  "bottom-1 bottom-2 right-1 top-1 top-2 left-1", "0 850000 500000 1000000"}));

TEST(Layout, EachEdgeRunsTheWayTheStripGoes) {
  // Clockwise from the bottom left: up the left side, and right to left along the bottom.
  const std::vector<_Light> lights =
      Layout("layout top=0 right=0 bottom=3 left=3 start=bottom-left");
  ASSERT_EQ(Names(lights), "left-1 left-2 left-3 bottom-1 bottom-2 bottom-3");
  EXPECT_EQ(Region(lights[0]), "0 666667 150000 1000000");
  EXPECT_EQ(Region(lights[2]), "0 0 150000 333333");
  EXPECT_EQ(Region(lights[3]), "666667 850000 1000000 1000000");
  EXPECT_EQ(Region(lights[5]), "0 850000 333333 1000000");
}

TEST(Layout, DepthsForAllEdgesOrTopAndBottomThenSidesOrEachEdge) {
  const char* line = "layout top=1 right=1 bottom=1 left=1 depth=";
  std::vector<_Light> one = Layout(std::string(line) + "0.2");
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(Region(one[0]), "0 0 1000000 200000");
  EXPECT_EQ(Region(one[1]), "800000 0 1000000 1000000");
  std::vector<_Light> two = Layout(std::string(line) + "0.25,0.05");
  EXPECT_EQ(Region(two[0]), "0 0 1000000 250000");
  EXPECT_EQ(Region(two[1]), "950000 0 1000000 1000000");
  EXPECT_EQ(Region(two[2]), "0 750000 1000000 1000000");
  EXPECT_EQ(Region(two[3]), "0 0 50000 1000000");
  std::vector<_Light> four = Layout(std::string(line) + "0.1,0.2,0.3,0.4");
  EXPECT_EQ(Region(four[0]), "0 0 1000000 100000");
  EXPECT_EQ(Region(four[1]), "800000 0 1000000 1000000");
  EXPECT_EQ(Region(four[2]), "0 700000 1000000 1000000");
  EXPECT_EQ(Region(four[3]), "0 0 400000 1000000");
}

TEST(Layout, AGapLeavesTheMiddleOfTheBottomOut) {
  // Ten places along the bottom, the middle four without LEDs: three each side.
  const std::vector<_Light> lights = Layout("layout top=0 right=1 bottom=10 left=1 gap=4");
  ASSERT_EQ(Names(lights), "right-1 bottom-1 bottom-2 bottom-3 bottom-4 bottom-5 bottom-6 left-1");
  EXPECT_EQ(Region(lights[3]), "700000 850000 800000 1000000");  // bottom-3, right to left
  EXPECT_EQ(Region(lights[4]), "200000 850000 300000 1000000");  // bottom-4, past the gap
  // An odd remainder puts the extra LED after the gap, the way the strip runs: one
  // place before it, two after, both ways round.
  const std::pair<const char*, std::vector<std::string>> odd[] = {
      {"layout top=0 right=0 bottom=5 left=0 gap=2",
       {"800000 850000 1000000 1000000", "200000 850000 400000 1000000",
        "0 850000 200000 1000000"}},
      {"layout top=0 right=0 bottom=5 left=0 gap=2 direction=counterclockwise",
       {"0 850000 200000 1000000", "600000 850000 800000 1000000",
        "800000 850000 1000000 1000000"}},
      {"layout top=0 right=0 bottom=7 left=0 gap=2 start=bottom-left direction=counterclockwise",
       {"0 850000 142857 1000000", "142857 850000 285714 1000000", "571429 850000 714286 1000000",
        "714286 850000 857143 1000000", "857143 850000 1000000 1000000"}},
  };
  for (const auto& c : odd) {
    const std::vector<_Light> lights = Layout(c.first);
    std::vector<std::string> regions;
    for (const _Light& l : lights)
      regions.push_back(Region(l));
    EXPECT_EQ(regions, c.second) << c.first;
    EXPECT_EQ(lights.back().name, "bottom-" + std::to_string(c.second.size())) << c.first;
  }
}

TEST(Layout, GapsAnywhereCountPlacesAlongTheEdgeInStripOrder) {
  // Clockwise from the top left: the top left to right, the bottom right to left, the
  // left side bottom to top; the lights are numbered over the places that have LEDs.
  const std::vector<_Light> lights =
      Layout("layout top=4 right=2 bottom=4 left=2 gap=bottom:2..3,top:1 gap=left:2");
  ASSERT_EQ(Names(lights), "top-1 top-2 top-3 right-1 right-2 bottom-1 bottom-2 left-1");
  EXPECT_EQ(Region(lights[0]), "250000 0 500000 150000");         // top place 2
  EXPECT_EQ(Region(lights[5]), "750000 850000 1000000 1000000");  // bottom place 1
  EXPECT_EQ(Region(lights[6]), "0 850000 250000 1000000");        // bottom place 4
  EXPECT_EQ(Region(lights[7]), "0 500000 150000 1000000");        // left place 1
  // Counted the way the strip runs: counterclockwise the top's first place is its right end.
  const std::vector<_Light> back =
      Layout("layout top=4 right=0 bottom=0 left=0 direction=counterclockwise gap=top:1");
  EXPECT_EQ(Region(back[0]), "500000 0 750000 150000");
  // gap=G is the middle G places of the bottom, as it always was.
  std::vector<std::string> middle, places;
  for (const _Light& l : Layout("layout top=1 right=1 bottom=10 left=1 gap=4"))
    middle.push_back(Region(l));
  for (const _Light& l : Layout("layout top=1 right=1 bottom=10 left=1 gap=bottom:4..7"))
    places.push_back(Region(l));
  EXPECT_EQ(middle, places);
}

TEST(Layout, AnOffsetTurnsTheOrderOnTheWireAndKeepsTheNames) {
  // Fed in the middle of the bottom: the strip from bottom-right, its first LED the
  // third place of the bottom.
  const std::vector<_Light> plain =
      Layout("layout top=2 right=1 bottom=4 left=1 start=bottom-right");
  const std::vector<_Light> fed =
      Layout("layout top=2 right=1 bottom=4 left=1 start=bottom-right offset=2");
  ASSERT_EQ(Names(plain), "bottom-1 bottom-2 bottom-3 bottom-4 left-1 top-1 top-2 right-1");
  EXPECT_EQ(Names(fed), "bottom-3 bottom-4 left-1 top-1 top-2 right-1 bottom-1 bottom-2");
  for (const _Light& l : fed) {
    for (const _Light& p : plain) {
      if (p.name == l.name) {
        EXPECT_EQ(Region(l), Region(p)) << l.name;
      }
    }
  }
  // Along the lights that have LEDs: the gap's places are not counted.
  EXPECT_EQ(Names(Layout("layout top=3 right=0 bottom=0 left=0 gap=top:1 offset=1")),
            "top-2 top-1");
  EXPECT_EQ(Names(Layout("layout top=3 right=0 bottom=0 left=0 offset=0")), "top-1 top-2 top-3");
}

TEST(Layout, TheDocumentedStripFedBesideASoundBar) {
  const std::vector<_Light> lights = Layout(
      "layout top=40 right=20 bottom=40 left=20 start=bottom-right offset=16 "
      "gap=bottom:17..24,top:1..2,top:39..40");
  ASSERT_EQ(lights.size(), 108u);
  EXPECT_EQ(lights[0].name, "bottom-17");
  EXPECT_EQ(Region(lights[0]), "375000 850000 400000 1000000");  // left of the bar
  EXPECT_EQ(lights[15].name, "bottom-32");
  EXPECT_EQ(lights[16].name, "left-1");
  EXPECT_EQ(lights[36].name, "top-1");
  EXPECT_EQ(Region(lights[36]), "50000 0 75000 150000");  // the top's third place
  EXPECT_EQ(lights[71].name, "top-36");
  EXPECT_EQ(lights[72].name, "right-1");
  EXPECT_EQ(lights[92].name, "bottom-1");
  EXPECT_EQ(lights[107].name, "bottom-16");
}

struct BadLayout {
  const char* line;
  const char* error;
};

class LayoutRefuses : public testing::TestWithParam<BadLayout> {};

TEST_P(LayoutRefuses, WithTheReason) {
  std::vector<_Light> lights;
  std::string error;
  EXPECT_FALSE(ParseLayout(Words(GetParam().line), lights, error));
  EXPECT_THAT(error, HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutRefuses,
    testing::Values(
        BadLayout{"layout top=1 right=1 bottom=1", "a layout is \"layout top=T"},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 top=2", "top is given twice"},
        BadLayout{"layout top=x right=1 bottom=1 left=1", "top \"x\" is not a number"},
        BadLayout{"layout top=2049 right=1 bottom=1 left=1", "0 to 2048"},
        BadLayout{"layout top=0 right=0 bottom=0 left=0", "layout: no lights"},
        BadLayout{"layout top=0 right=0 bottom=2 left=0 gap=2", "layout: no lights"},
        BadLayout{"layout top=1 right=1 bottom=2 left=1 gap=3", "gap \"3\" must be"},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 start=middle", "start \"middle\" must be"},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 direction=up", "direction \"up\" must be"},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 depth=0", "depth \"0\""},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 depth=0.1,0.2,0.3",
                  "depth \"0.1,0.2,0.3\""},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 depth=1.5", "depth \"1.5\""},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 colour=red", "unknown key \"colour\""},
        BadLayout{"layout top=1 right=1 bottom=1 left=1 gap", "a layout is"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=side:1..2",
                  "gap \"side:1..2\" must be"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=top:0..1", "1 to 4 on the top"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=top:2..1", "gap \"top:2..1\" must be"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=top:3..5", "1 to 4 on the top"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=top:", "gap \"top:\" must be"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 gap=top:1..2,top:2",
                  "gap \"top:2\": place 2 of the top is in a gap already"},
        BadLayout{"layout top=4 right=1 bottom=4 left=1 gap=2 gap=bottom:2",
                  "place 2 of the bottom is in a gap already"},
        BadLayout{"layout top=4 right=0 bottom=0 left=0 gap=top:1..4", "layout: no lights"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 offset=7",
                  "offset \"7\" must be 0 to 6, the lights along the strip from its start"},
        BadLayout{"layout top=4 right=0 bottom=0 left=0 gap=top:4 offset=3", "must be 0 to 2"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 offset=-1", "offset \"-1\" must be"},
        BadLayout{"layout top=4 right=1 bottom=1 left=1 offset=1 offset=2",
                  "offset is given twice"}));

TEST(Layout, InAFileItsNamesMustNotMeetALightsAndItsLightsCount) {
  _Config config;
  std::string error;
  EXPECT_FALSE(ParseConfig("light top-2 0 0 1 1\nlayout top=3 right=0 bottom=0 left=0\n", "f",
                           config, error));
  EXPECT_EQ(error, "f:2: layout: light name \"top-2\" is used twice");
  EXPECT_FALSE(
      ParseConfig("layout top=2000 right=0 bottom=0 left=0\n"
                  "layout top=0 right=0 bottom=100 left=0\n",
                  "f", config, error));
  EXPECT_EQ(error, "f:2: more than 2048 lights");
  ASSERT_TRUE(ParseConfig("light all 0 0 1 1\nlayout top=2 right=0 bottom=0 left=0 depth=0.5\n",
                          "f", config, error))
      << error;
  EXPECT_EQ(Names(config.lights), "all top-1 top-2");
}

}  // namespace
