// The built-in effects: their parameters, and what each shows over time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>

#include "effects_support.h"
#include "test-patterns.h"

using protocol::_Rgb;
using Params = std::vector<std::pair<std::string, std::string>>;

namespace {

std::vector<_Rgb> Render(CEffect& effect, double seconds, size_t lights) {
  std::vector<_Rgb> out(lights);
  effect.Render(Us(seconds), out);
  return out;
}

std::string Text(const _Rgb& c) {
  char s[8];
  std::snprintf(s, sizeof s, "%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

std::string Text(const std::vector<_Rgb>& colours) {
  std::string s;
  for (const _Rgb& c : colours)
    s += Text(c) + " ";
  return s;
}

bool Black(const _Rgb& c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

// The hue of a colour in degrees, [0, 360).
double Hue(const _Rgb& c) {
  const double r = c.r, g = c.g, b = c.b;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  if (max == min)
    return 0;
  double h;
  if (max == r)
    h = (g - b) / (max - min);
  else if (max == g)
    h = 2 + (b - r) / (max - min);
  else
    h = 4 + (r - g) / (max - min);
  h *= 60;
  return h < 0 ? h + 360 : h;
}

// How far apart two hues are, either way round, in degrees.
double HueDistance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360 - d);
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const _EffectInfo& info : EffectList())
    names.push_back(info.name);
  return names;
}

TEST(Effects, TheListIsFixedAndEveryDefaultIsWhatTheEffectTakes) {
  EXPECT_THAT(Names(), testing::ElementsAre("rainbow", "colour-cycle", "breathe", "candle", "mood",
                                            "chase"));
  for (const _EffectInfo& info : EffectList()) {
    SCOPED_TRACE(info.name);
    EXPECT_FALSE(info.params.empty());
    Params defaults;
    for (const _EffectParamInfo& p : info.params) {
      EXPECT_THAT(p.kind, testing::AnyOf("colour", "seconds", "number")) << p.name;
      if (p.kind != "colour") {
        EXPECT_LT(p.min, p.max) << p.name;
        EXPECT_STRNE(p.unit, "") << p.name;  // `effects` says what a number counts
      }
      defaults.push_back({p.name, p.value});
    }
    // Without parameters, and with every default given back as text: the same effect.
    for (const Params& given : {Params{}, defaults}) {
      std::unique_ptr<CEffect> effect = TestEffect(info.name, 10, given);
      ASSERT_TRUE(effect);
      EXPECT_EQ(effect->Params(), defaults);
    }
  }
}

// Every effect, at its defaults: lights something, moves, fills every entry and only
// its own lights, and depends on nothing but the time.
TEST(Effects, EveryEffectShowsAMovingPictureMadeOfTheTimeAlone) {
  for (const std::string& name : Names()) {
    for (size_t n : {size_t(1), size_t(50), size_t(2048)}) {
      SCOPED_TRACE(name + " on " + std::to_string(n) + " lights");
      std::unique_ptr<CEffect> a = TestEffect(name, n), b = TestEffect(name, n);
      ASSERT_TRUE(a && b);
      std::vector<double> times;
      for (double t = 0; t < 200; t += 0.731)
        times.push_back(t);
      times.push_back(1e6);  // eleven days on
      // b sees the same moments out of order, into entries full of something else.
      std::vector<double> shuffled = times;
      std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
      std::vector<std::vector<_Rgb>> fromB(times.size());
      for (double t : shuffled) {
        std::vector<_Rgb> out(n, _Rgb{1, 2, 3});
        b->Render(Us(t), out);
        fromB[std::find(times.begin(), times.end(), t) - times.begin()] = out;
      }
      std::set<std::string> pictures;
      bool lit = false;
      for (size_t k = 0; k < times.size(); k++) {
        const std::vector<_Rgb> out = Render(*a, times[k], n);
        ASSERT_EQ(out.size(), n);
        ASSERT_EQ(out, fromB[k]) << "at " << times[k] << " s";
        lit = lit || std::any_of(out.begin(), out.end(), [](const _Rgb& c) { return !Black(c); });
        pictures.insert(Text(out));
      }
      EXPECT_TRUE(lit);
      if (n > 1) {
        EXPECT_GT(pictures.size(), 10u);
      }

      // More entries than lights: the rest black. Fewer: the same lights, no more.
      const std::vector<_Rgb> full = Render(*a, 3.3, n);
      std::vector<_Rgb> longer(n + 3, _Rgb{9, 9, 9}), shorter(n - 1, _Rgb{9, 9, 9});
      a->Render(Us(3.3), longer);
      a->Render(Us(3.3), shorter);
      EXPECT_EQ(std::vector<_Rgb>(longer.begin(), longer.begin() + n), full);
      EXPECT_EQ(std::vector<_Rgb>(longer.begin() + n, longer.end()), std::vector<_Rgb>(3));
      EXPECT_EQ(shorter, std::vector<_Rgb>(full.begin(), full.end() - 1));
    }
  }
}

struct _Refused {
  std::string effect;
  Params params;
  std::string error;
};

TEST(Effects, RefusedWithTheReason) {
  const _Refused cases[] = {
      {"sparkle",
       {},
       "unknown effect \"sparkle\" (the effects: rainbow, colour-cycle, breathe, candle, mood, "
       "chase)"},
      {"Rainbow",
       {},
       "unknown effect \"Rainbow\" (the effects: rainbow, colour-cycle, breathe, "
       "candle, mood, chase)"},
      {"",
       {},
       "unknown effect \"\" (the effects: rainbow, colour-cycle, breathe, candle, mood, "
       "chase)"},
      {"breathe",
       {{"speed", "2"}},
       "breathe has no parameter \"speed\" (its parameters: colour, period)"},
      {"mood", {{"colour", "ff0000"}}, "mood has no parameter \"colour\" (its parameters: period)"},
      {"breathe",
       {{"colour", "zzz"}},
       "breathe: colour \"zzz\" is neither a colour rrggbb nor a colour name"},
      {"chase",
       {{"colour", "ff00001"}},
       "chase: colour \"ff00001\" is neither a colour rrggbb nor a colour name"},
      {"chase",
       {{"colour", "#ff000"}},
       "chase: colour \"#ff000\" is neither a colour rrggbb nor a colour name"},
      {"candle",
       {{"colour", "\x1b[0m"}},
       "candle: colour \"\\x1b[0m\" is neither a colour rrggbb nor a colour name"},
      {"breathe", {{"period", "fast"}}, "breathe: period \"fast\" is not a number of seconds"},
      {"breathe", {{"period", "1e1"}}, "breathe: period \"1e1\" is not a number of seconds"},
      {"breathe", {{"period", ""}}, "breathe: period \"\" is not a number of seconds"},
      {"breathe", {{"period", ".5"}}, "breathe: period \".5\" is not a number of seconds"},
      {"breathe", {{"period", "2."}}, "breathe: period \"2.\" is not a number of seconds"},
      {"chase", {{"interval", " 1"}}, "chase: interval \" 1\" is not a number of seconds"},
      {"rainbow", {{"speed", "nan"}}, "rainbow: speed \"nan\" is not a number"},
      {"rainbow", {{"speed", "--1"}}, "rainbow: speed \"--1\" is not a number"},
      {"breathe", {{"period", "0.1"}}, "breathe: period 0.1 is out of range (0.5 to 60 seconds)"},
      {"breathe", {{"period", "-1"}}, "breathe: period -1 is out of range (0.5 to 60 seconds)"},
      {"colour-cycle",
       {{"period", "0"}},
       "colour-cycle: period 0 is out of range (1 to 3600 seconds)"},
      {"chase",
       {{"interval", "0.01"}},
       "chase: interval 0.01 is out of range (0.02 to 60 seconds)"},
      {"rainbow",
       {{"speed", "601"}},
       "rainbow: speed 601 is out of range (-600 to 600 turns a minute)"},
      {"rainbow",
       {{"speed", "-600.5"}},
       "rainbow: speed -600.5 is out of range (-600 to 600 turns a minute)"},
      {"candle",
       {{"flicker", "1.5"}},
       "candle: flicker 1.5 is out of range (0 to 1 of the flame's brightness)"},
      {"chase", {{"interval", "1"}, {"interval", "1"}}, "chase: interval is given twice"},
      // The first fault found is the one told, after the good values before it.
      {"breathe",
       {{"colour", "ff0000"}, {"period", "99"}, {"what", "1"}},
       "breathe: period 99 is out of range (0.5 to 60 seconds)"},
  };
  for (const _Refused& c : cases) {
    std::string error;
    EXPECT_EQ(MakeEffect(c.effect, c.params, TestLights(5), error), nullptr) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

struct _Taken {
  std::string effect;
  Params params;
  Params inForce;
};

TEST(Effects, TakenAndShownInForceAsTheUserWouldWriteThem) {
  const _Taken cases[] = {
      {"breathe", {{"colour", "FF8000"}}, {{"colour", "ff8000"}, {"period", "5"}}},
      {"chase", {{"colour", "red"}}, {{"colour", "ff0000"}, {"interval", "0.25"}}},
      {"candle", {{"colour", "#FF8000"}}, {{"colour", "ff8000"}, {"flicker", "0.5"}}},
      {"breathe",
       {{"period", "60"}, {"colour", "000000"}},
       {{"colour", "000000"}, {"period", "60"}}},
      {"chase", {{"interval", "1.50"}}, {{"colour", "ffffff"}, {"interval", "1.5"}}},
      {"chase", {{"interval", "0.02"}}, {{"colour", "ffffff"}, {"interval", "0.02"}}},
      {"rainbow", {{"speed", "-012"}}, {{"speed", "-12"}}},
      {"rainbow", {{"speed", "0"}}, {{"speed", "0"}}},
      {"rainbow", {{"speed", "-0.0"}}, {{"speed", "0"}}},
      {"rainbow", {{"speed", "0.1234567"}}, {{"speed", "0.1234567"}}},
      {"candle",
       {{"flicker", "0"}, {"colour", "aabbcc"}},
       {{"colour", "aabbcc"}, {"flicker", "0"}}},
      {"mood", {{"period", "3600"}}, {{"period", "3600"}}},
  };
  for (const _Taken& c : cases) {
    std::unique_ptr<CEffect> effect = TestEffect(c.effect, 5, c.params);
    ASSERT_TRUE(effect) << c.effect;
    EXPECT_EQ(effect->Params(), c.inForce) << c.effect;
  }
}

TEST(Chase, LightsExactlyOneLightThatWalksInOrderAndWraps) {
  const size_t n = 7;
  const _Rgb green{0, 255, 0};
  std::unique_ptr<CEffect> chase =
      TestEffect("chase", n, {{"colour", "00ff00"}, {"interval", "0.5"}});
  ASSERT_TRUE(chase);
  auto lit = [&](int64_t us) {
    std::vector<_Rgb> out(n, _Rgb{7, 7, 7});
    chase->Render(us, out);
    std::vector<size_t> on;
    for (size_t i = 0; i < n; i++) {
      if (!Black(out[i])) {
        EXPECT_EQ(out[i], green) << "light " << i;
        on.push_back(i);
      }
    }
    EXPECT_EQ(on.size(), 1u) << "at " << us << " us: " << Text(out);
    return on.empty() ? n : on[0];
  };
  // Three rounds: at the start of a light's turn, inside it and at its last moment.
  for (size_t k = 0; k < 3 * n; k++) {
    const int64_t start = static_cast<int64_t>(k) * 500000;
    EXPECT_EQ(lit(start), k % n) << "turn " << k;
    EXPECT_EQ(lit(start + 250000), k % n) << "turn " << k;
    EXPECT_EQ(lit(start + 499999), k % n) << "turn " << k;
  }
  EXPECT_EQ(lit(-5), 0u);  // before its start: the first light
}

TEST(Breathe, FullAtTheStartDarkHalfAPeriodOnAndFullAgainAfterOne) {
  const _Rgb colour{255, 128, 64};
  for (const char* text : {"0.5", "2", "7.3", "60"}) {
    SCOPED_TRACE(text);
    const double period = std::atof(text);
    std::unique_ptr<CEffect> breathe =
        TestEffect("breathe", 4, {{"colour", "ff8040"}, {"period", text}});
    ASSERT_TRUE(breathe);
    EXPECT_EQ(Render(*breathe, 0, 4), std::vector<_Rgb>(4, colour));
    EXPECT_EQ(Render(*breathe, period / 2, 4), std::vector<_Rgb>(4));
    EXPECT_EQ(Render(*breathe, period, 4), std::vector<_Rgb>(4, colour));
    EXPECT_EQ(Render(*breathe, 11 * period, 4), std::vector<_Rgb>(4, colour));
    // Down over the first half, up over the second, every light alike; and so in any
    // later period.
    int last = 256, changes = 0;
    const int64_t periodUs = Us(period);
    for (int k = 0; k <= 64; k++) {
      const int64_t us = periodUs * k / 64;
      std::vector<_Rgb> out(4), later(4);
      breathe->Render(us, out);
      breathe->Render(us + 3 * periodUs, later);
      EXPECT_EQ(out, std::vector<_Rgb>(4, out[0])) << us;
      EXPECT_EQ(out, later) << us;
      const int level = out[0].r;
      if (k <= 32) {
        EXPECT_LE(level, last) << us;
      } else {
        EXPECT_GE(level, last) << us;
      }
      changes += level != last;
      last = level;
    }
    EXPECT_GT(changes, 50);
  }
}

TEST(Rainbow, TheHuesGoOnceRoundTheLightsAndRunAlongThem) {
  for (size_t n : {size_t(8), size_t(48), size_t(2048)}) {
    SCOPED_TRACE(n);
    // 6 turns a minute: a quarter turn in 2.5 s.
    std::unique_ptr<CEffect> rainbow = TestEffect("rainbow", n);
    ASSERT_TRUE(rainbow);
    const std::vector<_Rgb> start = Render(*rainbow, 0, n);
    for (size_t i = 0; i < n; i++) {
      // Full colours, each light its share of the turn on from the one before.
      EXPECT_EQ(std::max({start[i].r, start[i].g, start[i].b}), 255) << i;
      EXPECT_EQ(std::min({start[i].r, start[i].g, start[i].b}), 0) << i;
      EXPECT_LT(HueDistance(Hue(start[i]), 360.0 * i / n), 0.5) << i << ": " << Text(start[i]);
    }
    // Forwards: what light i showed, light i + n/4 shows a quarter turn later.
    const std::vector<_Rgb> later = Render(*rainbow, 2.5, n);
    for (size_t i = 0; i < n; i++)
      EXPECT_LT(HueDistance(Hue(later[(i + n / 4) % n]), Hue(start[i])), 0.5) << i;
    EXPECT_EQ(Render(*rainbow, 10, n), start);  // a whole turn
  }
  const size_t n = 48;
  std::unique_ptr<CEffect> backwards = TestEffect("rainbow", n, {{"speed", "-6"}});
  std::unique_ptr<CEffect> still = TestEffect("rainbow", n, {{"speed", "0"}});
  ASSERT_TRUE(backwards && still);
  const std::vector<_Rgb> start = Render(*backwards, 0, n), later = Render(*backwards, 2.5, n);
  for (size_t i = 0; i < n; i++)
    EXPECT_LT(HueDistance(Hue(later[i]), Hue(start[(i + n / 4) % n])), 0.5) << i;
  EXPECT_EQ(Render(*still, 0, n), start);
  EXPECT_EQ(Render(*still, 123.4, n), start);
}

TEST(ColourCycle, TheWholeStripRoundTheHuesOncePerPeriod) {
  std::unique_ptr<CEffect> cycle = TestEffect("colour-cycle", 9, {{"period", "12"}});
  ASSERT_TRUE(cycle);
  for (double t = 0; t < 24; t += 0.5) {
    const std::vector<_Rgb> out = Render(*cycle, t, 9);
    EXPECT_EQ(out, std::vector<_Rgb>(9, out[0])) << t;
    EXPECT_LT(HueDistance(Hue(out[0]), std::fmod(t, 12) * 30), 0.5) << t;
  }
}

TEST(Candle, EveryLightFlickersOnItsOwnWithinItsDepth) {
  const _Rgb colour{255, 147, 41};
  struct _Case {
    std::string flicker;
    double depth;
  };
  for (const _Case& c : {_Case{"0.5", 0.5}, _Case{"1", 1.0}, _Case{"0.1", 0.1}}) {
    SCOPED_TRACE(c.flicker);
    const size_t n = 20;
    std::unique_ptr<CEffect> candle = TestEffect("candle", n, {{"flicker", c.flicker}});
    ASSERT_TRUE(candle);
    std::set<int> levels;
    int lowest = 255, moments = 0, alike = 0;
    for (double t = 0; t < 30; t += 0.02) {
      const std::vector<_Rgb> out = Render(*candle, t, n);
      for (const _Rgb& l : out) {
        // The flame's own colour, dimmed by at most the depth.
        EXPECT_LE(l.r, colour.r);
        EXPECT_LE(l.g, colour.g);
        EXPECT_LE(l.b, colour.b);
        EXPECT_GE(l.r, std::floor(colour.r * (1 - c.depth)) - 1) << t;
        EXPECT_NEAR(l.g, colour.g * l.r / 255.0, 1.01);
        levels.insert(l.r);
        lowest = std::min<int>(lowest, l.r);
      }
      moments++;
      alike += out == std::vector<_Rgb>(n, out[0]);
    }
    // It flickers: many levels, down to near its depth; and not all lights in step.
    EXPECT_GT(levels.size(), static_cast<size_t>(20 * c.depth));
    EXPECT_LT(lowest, 255 * (1 - c.depth * 0.6));
    EXPECT_LT(alike, moments / 10);
  }
  std::unique_ptr<CEffect> steady = TestEffect("candle", 3, {{"flicker", "0"}});
  ASSERT_TRUE(steady);
  for (double t = 0; t < 5; t += 0.013)
    EXPECT_EQ(Render(*steady, t, 3), std::vector<_Rgb>(3, colour)) << t;
}

TEST(Mood, DriftsSlowlyThroughWarmColoursAsAGentleGradient) {
  const size_t n = 50;
  std::unique_ptr<CEffect> mood = TestEffect("mood", n, {{"period", "60"}});
  ASSERT_TRUE(mood);
  std::set<std::string> colours;
  std::vector<_Rgb> before = Render(*mood, 0, n);
  for (double t = 0.04; t < 61; t += 0.04) {
    const std::vector<_Rgb> out = Render(*mood, t, n);
    for (size_t i = 0; i < n; i++) {
      const _Rgb& c = out[i];
      // Warm: red leads; and a frame later hardly anything changed.
      EXPECT_GT(c.r, c.g) << t << " " << Text(c);
      EXPECT_GT(c.r, c.b) << t << " " << Text(c);
      EXPECT_LE(std::abs(c.r - before[i].r), 1);
      EXPECT_LE(std::abs(c.g - before[i].g), 1);
      EXPECT_LE(std::abs(c.b - before[i].b), 1);
      if (i > 0) {
        EXPECT_LE(std::abs(c.g - out[i - 1].g), 3) << "lights " << i - 1 << ", " << i;
        EXPECT_LE(std::abs(c.b - out[i - 1].b), 3) << "lights " << i - 1 << ", " << i;
      }
      colours.insert(Text(c));
    }
    before = out;
  }
  EXPECT_GT(colours.size(), 100u);
  EXPECT_EQ(Render(*mood, 60, n), Render(*mood, 0, n));
  EXPECT_FALSE(Render(*mood, 0, n).front() == Render(*mood, 0, n).back());
}

// locate's and pattern's frames: the same at every moment, one value a light.
TEST(TestPatterns, EachPatternTheRampAlongTheStripAndALocatedLight) {
  const std::vector<protocol::_Light> lights = TestLights(5);
  const std::pair<const char*, const char*> cases[] = {
      {"white", "ffffff ffffff ffffff ffffff ffffff "},
      {"red", "ff0000 ff0000 ff0000 ff0000 ff0000 "},
      {"green", "00ff00 00ff00 00ff00 00ff00 00ff00 "},
      {"blue", "0000ff 0000ff 0000ff 0000ff 0000ff "},
      {"ramp", "000000 404040 808080 bfbfbf ffffff "}};
  std::string error;
  for (const auto& c : cases) {
    std::unique_ptr<CEffect> pattern = MakeTestPattern("pattern", c.first, lights, error);
    ASSERT_TRUE(pattern) << error;
    EXPECT_EQ(Text(Render(*pattern, 0, 5)), c.second) << c.first;
    EXPECT_EQ(Text(Render(*pattern, 100, 5)), c.second) << c.first;
    // A frame of more lights than it was made for: the rest black.
    EXPECT_EQ(Text(Render(*pattern, 0, 6)), std::string(c.second) + "000000 ") << c.first;
  }
  std::unique_ptr<CEffect> located = MakeTestPattern("locate", "l3", lights, error);
  ASSERT_TRUE(located) << error;
  EXPECT_EQ(Text(Render(*located, 1, 5)), "000000 000000 000000 ffffff 000000 ");
  EXPECT_EQ(Text(Render(*MakeTestPattern("pattern", "ramp", {lights[0]}, error), 0, 1)), "ffffff ");
}

}  // namespace
