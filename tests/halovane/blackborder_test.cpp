// Black-border detection on grids of cells, send by send, and the cell map laid inside
// the border it finds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "blackborder.h"
#include "cellmap.h"

using protocol::_Light;
using protocol::_Rgb;

std::ostream& operator<<(std::ostream& out, const _Border& b) {
  return out << "{top " << b.top << ", bottom " << b.bottom << ", left " << b.left << ", right "
             << b.right << "}";
}

namespace {

const _Rgb kFilm = {200, 120, 40};
const _Rgb kBlack = {0, 0, 0};
const _Border kNone;

// A picture of `film` inside bars of `bar`; `lit` cells at the top left of the film are
// `film`, the rest of it `bar` (a nearly black frame) when `lit` is not -1.
struct _Frame {
  int width, height;
  _Border bars;
  _Rgb film = kFilm;
  _Rgb bar = kBlack;
  int lit = -1;
};

std::vector<_Rgb> Cells(const _Frame& f) {
  std::vector<_Rgb> cells(static_cast<size_t>(f.width) * f.height, f.bar);
  int lit = 0;
  for (int y = f.bars.top; y < f.height - f.bars.bottom; y++)
    for (int x = f.bars.left; x < f.width - f.bars.right; x++)
      if (f.lit < 0 || lit++ < f.lit)
        cells[static_cast<size_t>(y) * f.width + x] = f.film;
  return cells;
}

// `repeat` sends of one frame, and the border in force after them.
struct _Step {
  _Frame frame;
  int repeat;
  _Border after;
};

struct _Case {
  const char* name;
  std::vector<const char*> options;  // "name value" of the black-border options
  std::vector<_Step> steps;
};

std::ostream& operator<<(std::ostream& out, const _Case& c) {
  return out << c.name;
}

_Frame Grid(int side, _Border bars) {
  return _Frame{side, side, bars};
}

_Frame Film(int side) {
  return Grid(side, kNone);
}

class BlackBorder : public testing::TestWithParam<_Case> {};

TEST_P(BlackBorder, TakesTheBorderThatHolds) {
  const _Case& c = GetParam();
  _BorderOptions options;
  options.frames = 3;
  for (const char* option : c.options) {
    const std::string setting = option;
    const size_t blank = setting.find(' ');
    std::string error;
    ASSERT_TRUE(ApplyOption(options, setting.substr(0, blank), setting.substr(blank + 1), error))
        << error;
  }
  CBlackBorder border;
  border.SetOptions(options);
  int send = 0;
  for (const _Step& step : c.steps) {
    const std::vector<_Rgb> cells = Cells(step.frame);
    for (int k = 0; k < step.repeat; k++) {
      const _Border before = border.InForce();
      const bool changed = border.Update(cells, step.frame.width, step.frame.height);
      EXPECT_EQ(changed, border.InForce() != before) << "send " << send;
      send++;
    }
    EXPECT_EQ(border.InForce(), step.after) << "after send " << send;
  }
}

const _Border kLetterbox = {2, 2, 0, 0};
const _Border kPillarbox = {0, 0, 3, 3};

INSTANTIATE_TEST_SUITE_P(
    Cases, BlackBorder,
    testing::Values(
        _Case{"Letterbox",
              {},
              {{Grid(16, kLetterbox), 2, kNone}, {Grid(16, kLetterbox), 1, kLetterbox}}},
        _Case{"Pillarbox", {}, {{Grid(16, kPillarbox), 3, kPillarbox}}},
        _Case{"Both", {}, {{Grid(16, {2, 2, 3, 3}), 3, {2, 2, 3, 3}}}},
        // Each side keeps its own count when they are alike within the allowance: one cell
        // and one more for every 16 of the side.
        _Case{"AlikeWithinOneCell", {}, {{Grid(16, {3, 2, 1, 2}), 3, {3, 2, 1, 2}}}},
        _Case{"BottomBarOfA1080LinePictureOnTheGrabClientsGrid",
              {},
              {{Grid(32, {5, 2, 0, 0}), 3, {5, 2, 0, 0}}}},
        _Case{"TooUnlike",
              {},
              {{Grid(16, {5, 2, 0, 0}), 3, kNone}, {Grid(32, {6, 2, 0, 0}), 3, kNone}}},
        // A dark scene at one edge is no border; the other axis still counts.
        _Case{"DarkOnOneSideOnly", {}, {{Grid(16, {6, 0, 2, 2}), 3, {0, 0, 2, 2}}}},
        _Case{"AppearsAndGoesWithTheCount",
              {"blackborder-frames 50"},
              {{Film(16), 10, kNone},
               {Grid(16, kLetterbox), 49, kNone},
               {Grid(16, kLetterbox), 1, kLetterbox},
               {Film(16), 49, kLetterbox},
               {Film(16), 1, kNone}}},
        _Case{"ASmallerBorderIsTakenTheSameWay",
              {},
              {{Grid(16, {2, 2, 3, 3}), 3, {2, 2, 3, 3}},
               {Grid(16, kPillarbox), 2, {2, 2, 3, 3}},
               {Grid(16, kPillarbox), 1, kPillarbox}}},
        _Case{"ADifferentCandidateStartsTheCountAgain",
              {},
              {{Grid(16, kLetterbox), 2, kNone},
               {Grid(16, {3, 3, 0, 0}), 2, kNone},
               {Grid(16, kLetterbox), 2, kNone},
               {Grid(16, kLetterbox), 1, kLetterbox}}},
        _Case{"TheBorderInForceAgainEndsWhatWasPending",
              {},
              {{Grid(16, kLetterbox), 3, kLetterbox},
               {Film(16), 2, kLetterbox},
               {Grid(16, kLetterbox), 1, kLetterbox},
               {Film(16), 2, kLetterbox},
               {Film(16), 1, kNone}}},
        // A fade through black changes nothing, neither the border nor the count.
        _Case{"ABlackFrameInTheFilmLeavesTheBorder",
              {},
              {{Grid(16, kLetterbox), 3, kLetterbox},
               {Film(16), 2, kLetterbox},
               {_Frame{16, 16, kNone, kBlack}, 20, kLetterbox},
               {Film(16), 1, kNone}}},
        // 16 by 16: four lit cells of 256 are black enough, five are a picture.
        _Case{"NearlyBlackIsBlack",
              {},
              {{Grid(16, kLetterbox), 3, kLetterbox},
               {_Frame{16, 16, kNone, kFilm, kBlack, 4}, 5, kLetterbox},
               {_Frame{16, 16, kNone, kFilm, kBlack, 5}, 3, kNone}}},
        // 0.1 of 255 is 25.5: a channel of 25 is black, 26 is not; the same for bars at
        // the sides, which are looked at column by column.
        _Case{"ThresholdEdge",
              {},
              {{_Frame{16, 16, kLetterbox, kFilm, {25, 25, 25}}, 3, kLetterbox},
               {_Frame{16, 16, kLetterbox, kFilm, {0, 26, 0}}, 3, kNone}}},
        _Case{"ThresholdEdgeAtTheSides",
              {},
              {{_Frame{16, 16, kPillarbox, kFilm, {25, 25, 25}}, 3, kPillarbox},
               {_Frame{16, 16, kPillarbox, kFilm, {0, 0, 26}}, 3, kNone}}},
        // Channels of 20, 11 and 6 together set bits of 31, each of them below 25.5.
        _Case{"BarsOfMixedDarkChannels",
              {},
              {{_Frame{16, 16, kLetterbox, kFilm, {20, 11, 6}}, 3, kLetterbox}}},
        _Case{"ThresholdRaised",
              {"blackborder-threshold 0.2"},
              {{_Frame{16, 16, kLetterbox, kFilm, {51, 0, 51}}, 3, kLetterbox},
               {_Frame{16, 16, kLetterbox, kFilm, {0, 0, 52}}, 3, kNone}}},
        _Case{"ThresholdZeroTakesOnlyBlack",
              {"blackborder-threshold 0"},
              {{_Frame{16, 16, kLetterbox, kFilm, {1, 0, 0}}, 3, kNone},
               {Grid(16, kLetterbox), 3, kLetterbox}}},
        _Case{"ThresholdHighest",
              {"blackborder-threshold 0.5"},
              {{_Frame{16, 16, kLetterbox, kFilm, {127, 127, 127}}, 3, kLetterbox},
               {_Frame{16, 16, kLetterbox, kFilm, {128, 0, 0}}, 3, kNone},
               {_Frame{16, 16, kPillarbox, kFilm, {127, 127, 127}}, 3, kPillarbox},
               {_Frame{16, 16, kPillarbox, kFilm, {0, 128, 0}}, 3, kNone}}},
        _Case{"FilmDarkerThanTheThresholdIsBlack",
              {},
              {{_Frame{16, 16, kLetterbox, {20, 20, 20}, kBlack}, 3, kNone}}},
        _Case{"Off", {"blackborder off"}, {{Grid(16, kLetterbox), 10, kNone}}},
        _Case{
            "OneFrameIsEnough", {"blackborder-frames 1"}, {{Grid(16, kPillarbox), 1, kPillarbox}}},
        _Case{"OneCellGrid", {"blackborder-frames 1"}, {{Film(1), 2, kNone}}}),
    [](const testing::TestParamInfo<_Case>& info) { return info.param.name; });

TEST(BlackBorderOptions, SwitchedOffTheBorderGoesAtOnce) {
  CBlackBorder border;
  _BorderOptions options;
  options.frames = 1;
  EXPECT_FALSE(border.SetOptions(options));
  const std::vector<_Rgb> cells = Cells(Grid(8, kLetterbox));
  ASSERT_TRUE(border.Update(cells, 8, 8));
  EXPECT_EQ(border.InForce(), kLetterbox);
  options.frames = 2;
  EXPECT_FALSE(border.SetOptions(options));  // keeps the border
  EXPECT_EQ(border.InForce(), kLetterbox);
  options.enabled = false;
  EXPECT_TRUE(border.SetOptions(options));
  EXPECT_EQ(border.InForce(), kNone);
  EXPECT_FALSE(border.Update(cells, 8, 8));
  // On again, what was pending before is forgotten too.
  options.enabled = true;
  EXPECT_FALSE(border.SetOptions(options));
  EXPECT_FALSE(border.Update(cells, 8, 8));
  options.enabled = false;
  EXPECT_FALSE(border.SetOptions(options));
  options.enabled = true;
  border.SetOptions(options);
  EXPECT_FALSE(border.Update(cells, 8, 8));
  EXPECT_TRUE(border.Update(cells, 8, 8));
  // A new threshold starts the count again.
  border.Reset();
  EXPECT_FALSE(border.Update(cells, 8, 8));
  options.thresholdMillionths = 200000;
  border.SetOptions(options);
  EXPECT_FALSE(border.Update(cells, 8, 8));
  EXPECT_TRUE(border.Update(cells, 8, 8));
}

// One channel of one cell above the threshold anywhere in the outer row of a bar, on grids
// of every width up to 12 (rows that start on a word and rows that do not), at the lowest,
// the default and the highest threshold.
TEST(BlackBorderRows, OneLitChannelAnywhereInARowMakesItNoBar) {
  for (int millionths : {0, 100000, 500000}) {
    const uint8_t limit = static_cast<uint8_t>(millionths * 255 / 1000000);
    for (int width = 1; width <= 12; width++) {
      for (int at = 0; at < 2 * 3 * width; at++) {
        for (int value : {limit + 1, 255}) {
          _BorderOptions options;
          options.frames = 1;
          options.thresholdMillionths = millionths;
          CBlackBorder border;
          border.SetOptions(options);
          _Frame frame{width, 8, {2, 2, 0, 0}, kFilm, {limit, limit, limit}};
          std::vector<_Rgb> cells = Cells(frame);
          // At the threshold itself the bar is still black.
          ASSERT_TRUE(border.Update(cells, width, 8)) << width << " " << millionths;
          const int row = at < 3 * width ? 0 : 7;
          (&cells[static_cast<size_t>(row) * width].r)[at % (3 * width)] =
              static_cast<uint8_t>(value);
          border.Reset();
          border.Update(cells, width, 8);
          EXPECT_EQ(border.InForce(), kNone)
              << "width " << width << ", byte " << at << ", " << value << " over " << +limit;
        }
      }
    }
  }
}

TEST(BlackBorderOptions, CellsOfAnotherSizeAreNotLookedAt) {
  CBlackBorder border;
  _BorderOptions options;
  options.frames = 1;
  border.SetOptions(options);
  const std::vector<_Rgb> cells = Cells(Grid(8, kLetterbox));
  EXPECT_FALSE(border.Update(cells, 8, 9));
  EXPECT_FALSE(border.Update(cells, 0, 0));
  EXPECT_EQ(border.InForce(), kNone);
}

// Each cell holds its own column and row, so the mean of a light that covers one cell
// names it.
std::vector<_Rgb> Coordinates(int w, int h) {
  std::vector<_Rgb> cells(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      cells[static_cast<size_t>(y) * w + x] = {static_cast<uint8_t>(x * 10),
                                               static_cast<uint8_t>(y * 10), 1};
  return cells;
}

// Inside a border the lights' fractions are of the inner rectangle.
TEST(CellMap, InsideABorderTheRegionsAreFractionsOfTheInnerPicture) {
  const int w = 10, h = 8;
  const std::vector<_Rgb> cells = Coordinates(w, h);
  const std::vector<_Light> lights = {{"top-left", {0, 0, 500000, 500000}},
                                      {"bottom-right", {500000, 500000, 1000000, 1000000}},
                                      {"everything", {0, 0, 1000000, 1000000}}};
  CCellMap map;
  std::vector<_Rgb> means(lights.size());
  // Bars of 1, 1, 2 and 2 cells; the lights start one cell further in: columns 3 to 6,
  // rows 2 to 5.
  map.Build(w, h, lights, {1, 1, 2, 2});
  map.Means(cells, means);
  EXPECT_EQ(means[0], (_Rgb{35, 25, 1}));  // columns 3, 4; rows 2, 3
  EXPECT_EQ(means[1], (_Rgb{55, 45, 1}));  // columns 5, 6; rows 4, 5
  EXPECT_EQ(means[2], (_Rgb{45, 35, 1}));
  map.Build(w, h, lights);
  map.Means(cells, means);
  EXPECT_EQ(means[0], (_Rgb{20, 15, 1}));  // columns 0 to 4; rows 0 to 3
}

struct _InwardCase {
  const char* name;
  int width, height;
  _Border bars;
  int x0, y0, x1, y1;  // the first and the last cell the lights see; -1: none
};

std::ostream& operator<<(std::ostream& out, const _InwardCase& c) {
  return out << c.name;
}

class CellMapInward : public testing::TestWithParam<_InwardCase> {};

// The cell next to a bar mixes bar and picture: the lights see none of it, while the
// picture between two bars keeps at least one cell.
TEST_P(CellMapInward, TheLightsStartOneCellInFromEachBar) {
  const _InwardCase& c = GetParam();
  const std::vector<_Light> lights = {{"first", {0, 0, 1, 1}},
                                      {"last", {999999, 999999, 1000000, 1000000}}};
  CCellMap map;
  std::vector<_Rgb> means(lights.size(), _Rgb{9, 9, 9});
  map.Build(c.width, c.height, lights, c.bars);
  map.Means(Coordinates(c.width, c.height), means);
  if (c.x0 < 0) {
    EXPECT_EQ(means[0], kBlack);
    EXPECT_EQ(means[1], kBlack);
    return;
  }
  EXPECT_EQ(means[0], (_Rgb{static_cast<uint8_t>(10 * c.x0), static_cast<uint8_t>(10 * c.y0), 1}));
  EXPECT_EQ(means[1], (_Rgb{static_cast<uint8_t>(10 * c.x1), static_cast<uint8_t>(10 * c.y1), 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellMapInward,
    testing::Values(_InwardCase{"NoBars", 10, 8, kNone, 0, 0, 9, 7},
                    _InwardCase{"Letterbox", 10, 8, {2, 1, 0, 0}, 0, 3, 9, 5},
                    _InwardCase{"Pillarbox", 10, 8, {0, 0, 1, 2}, 2, 0, 6, 7},
                    _InwardCase{"Both", 10, 8, {1, 1, 1, 1}, 2, 2, 7, 5},
                    // One bar of a pair gone (a border given as it was found on one side).
                    _InwardCase{"TopOnly", 10, 8, {2, 0, 0, 0}, 0, 3, 9, 7},
                    // One cell left between the steps: the lights see only it.
                    _InwardCase{"OneCellLeft", 10, 8, {2, 3, 0, 0}, 0, 3, 9, 3},
                    // Two rows between the bars: stepping in would leave none, so the
                    // lights keep to the bars.
                    _InwardCase{"TooThinToStepIn", 10, 8, {3, 3, 0, 0}, 0, 3, 9, 4},
                    _InwardCase{"NothingInside", 10, 8, {4, 4, 0, 0}, -1, -1, -1, -1}),
    [](const testing::TestParamInfo<_InwardCase>& info) { return info.param.name; });

}  // namespace
