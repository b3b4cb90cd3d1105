// The source mixer on a clock of its own: who wins, how a change fades, what the level
// does to every frame, when the fallback takes over, and when nothing is sent at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects.h"
#include "fallback.h"
#include "mixer.h"

namespace {

using protocol::_Rgb;

const int64_t kMs = 1000;

_Rgb Rgb(int r, int g, int b) {
  _Rgb c;
  c.r = static_cast<uint8_t>(r);
  c.g = static_cast<uint8_t>(g);
  c.b = static_cast<uint8_t>(b);
  return c;
}

std::string Text(const _Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class Mixer : public testing::Test {
 protected:
  Mixer() : m_mixer(Config(400 * kMs), 0) {}

  static _MixerConfig Config(int64_t fadeUs) {
    _MixerConfig c;
    c.lights.resize(2);
    c.lights[0].name = "a";
    c.lights[1].name = "b";
    c.fadeUs = fadeUs;
    c.fallback.afterUs = 2000 * kMs;
    c.fallback.show = "colour:0000ff";
    c.fallback.fadeUs = 0;
    return c;
  }

  // A client born now, sending one colour for both lights.
  _ClientOffer Client(int priority, const _Rgb& colour, bool sync = true) {
    m_colours.assign(2, colour);
    _ClientOffer c;
    c.born = m_mixer.NextBorn();
    c.priority = priority;
    c.sync = sync;
    c.name = &m_name;
    c.colours = m_colours;
    return c;
  }

  // The first light's colour sent at `ms`, or "none" when nothing is sent.
  std::string At(int64_t ms, const _ClientOffer* client, bool tick = true) {
    _Mixed out;
    if (!m_mixer.Mix(client, ms * kMs, tick, out))
      return "none";
    m_priority = out.priority;
    m_powerOff = out.powerOff;
    return Text(out.colours[0]);
  }

  CMixer m_mixer;
  std::vector<_Rgb> m_colours;
  const std::string m_name = "client";
  int m_priority = -1;
  bool m_powerOff = false;
};

TEST_F(Mixer, TheLowestPriorityNumberWinsAndTheOlderATie) {
  const _ClientOffer client = Client(64, Rgb(255, 0, 0));
  EXPECT_EQ(At(0, &client, false), "255,0,0");
  m_mixer.HoldColour(64, 0, Rgb(0, 255, 0), 0);  // same number, younger: the client stays
  EXPECT_TRUE(m_mixer.ClientWins(&client, 10 * kMs));
  m_mixer.HoldColour(63, 0, Rgb(0, 255, 0), 0);
  EXPECT_FALSE(m_mixer.ClientWins(&client, 20 * kMs));
  EXPECT_EQ(At(2000, &client), "255,0,0");  // the fade starts
  EXPECT_EQ(At(2400, &client), "0,255,0");
  EXPECT_EQ(m_priority, 63);
  m_mixer.Clear(63, 2000 * kMs);
  EXPECT_TRUE(m_mixer.ClientWins(&client, 2100 * kMs));

  // A client born after the held source loses the tie to it.
  const _ClientOffer late = Client(64, Rgb(9, 9, 9));
  EXPECT_FALSE(m_mixer.ClientWins(&late, 2200 * kMs));
  EXPECT_TRUE(m_mixer.Clear(-1, 2200 * kMs));
  EXPECT_FALSE(m_mixer.Clear(-1, 2200 * kMs));  // nothing left to clear
  EXPECT_TRUE(m_mixer.ClientWins(&late, 2300 * kMs));
}

TEST_F(Mixer, AChangeOfWinnerCrossFadesAtTheOutputRate) {
  const _ClientOffer client = Client(128, Rgb(200, 0, 0));
  EXPECT_EQ(At(0, &client, false), "200,0,0");
  m_mixer.HoldColour(64, 0, Rgb(0, 0, 101), 0);
  EXPECT_EQ(At(100, &client), "200,0,0");   // the fade starts here
  EXPECT_EQ(At(300, &client), "100,0,51");  // half way, 50.5 rounded up
  EXPECT_EQ(At(500, &client), "0,0,101");   // done
  m_mixer.Clear(64, 500 * kMs);
  // Back to the client: its own frames carry the fade, ticks send nothing for it.
  EXPECT_EQ(At(600, &client), "none");  // the fade back starts here
  EXPECT_EQ(At(800, &client, false), "100,0,51");
  EXPECT_EQ(At(1000, &client, false), "200,0,0");
}

// A client's frame in sync that goes out as it came becomes the mixer's: the client gets
// other storage back, and what it does with that (its next frame, its end) changes
// nothing of what the mixer sent, keeps as sent, or fades from; under a level below full
// as well, where what goes out is scaled and what fades is not.
TEST_F(Mixer, AFrameInSyncSentAsItCameIsTheMixersFromThenOn) {
  m_mixer.SetBrightness(50, 0);
  _FrameBytes bytes;
  bytes.Assign(std::vector<_Rgb>(2, Rgb(200, 0, 0)));
  _ClientOffer client = Client(128, Rgb(0, 0, 0));
  client.colours = bytes.Colours();
  client.take = &bytes;
  _Mixed out;
  ASSERT_TRUE(m_mixer.Mix(&client, 500 * kMs, false, out));  // the level's own fade is over
  EXPECT_EQ(Text(out.colours[0]), "100,0,0");
  const _Rgb* const taken = client.colours.data;
  EXPECT_NE(bytes.Colours().data, taken);  // the client holds other storage now
  bytes.Assign(std::vector<_Rgb>(2, Rgb(7, 7, 7)));
  bytes = _FrameBytes();
  std::vector<_Rgb> sent;
  m_mixer.Sent(sent);
  EXPECT_EQ(Text(sent[0]), "100,0,0");
  m_mixer.HoldColour(64, 0, Rgb(0, 0, 100), 500 * kMs);
  EXPECT_EQ(At(600, nullptr), "100,0,0");  // the fade starts from the frame sent
  EXPECT_EQ(At(800, nullptr), "50,0,25");
  EXPECT_EQ(At(1000, nullptr), "0,0,50");
}

// A command's own fade (MQTT's transition) for the changes it makes, once: the level's
// and the next winner's; the change after it fades as the lights file says.
TEST_F(Mixer, ACommandsFadeIsTheFadeOfItsChangesOnly) {
  m_mixer.HoldColour(64, 0, Rgb(200, 0, 0), 0);
  EXPECT_EQ(At(0, nullptr), "200,0,0");
  m_mixer.SetCommandFade(2000 * kMs);
  m_mixer.HoldColour(64, 0, Rgb(0, 0, 200), 0);
  EXPECT_EQ(At(100, nullptr), "200,0,0");     // the fade starts here
  EXPECT_EQ(At(1100, nullptr), "100,0,100");  // half way after a second
  EXPECT_EQ(At(2100, nullptr), "0,0,200");
  m_mixer.SetCommandFade(2000 * kMs);
  m_mixer.SetPower(false, 2100 * kMs);
  EXPECT_EQ(At(3100, nullptr), "0,0,100");
  EXPECT_EQ(At(4100, nullptr), "0,0,0");
  m_mixer.SetPower(true, 4100 * kMs);  // the lights file's 400 ms again
  EXPECT_EQ(At(4300, nullptr), "0,0,100");
  EXPECT_EQ(At(4500, nullptr), "0,0,200");
}

TEST(MixerCut, FadeZeroCuts) {
  _MixerConfig c;
  c.lights.resize(1);
  c.fadeUs = 0;
  CMixer mixer(c, 0);
  std::vector<_Rgb> red(1, Rgb(255, 0, 0));
  _ClientOffer client;
  client.born = mixer.NextBorn();
  client.colours = red;
  _Mixed out;
  ASSERT_TRUE(mixer.Mix(&client, 0, false, out));
  mixer.HoldColour(0, 0, Rgb(0, 0, 255), 0);
  ASSERT_TRUE(mixer.Mix(&client, 1000, true, out));
  EXPECT_EQ(Text(out.colours[0]), "0,0,255");
}

TEST_F(Mixer, BrightnessAndPowerScaleWhatLeavesAndFadeToo) {
  m_mixer.HoldColour(64, 0, Rgb(200, 100, 10), 0);
  EXPECT_EQ(At(0, nullptr), "200,100,10");
  m_mixer.SetBrightness(50, 0);
  EXPECT_EQ(At(200, nullptr), "150,75,8");  // half way from 100 % to 50 %
  EXPECT_EQ(At(400, nullptr), "100,50,5");
  m_mixer.SetPower(false, 400 * kMs);
  EXPECT_EQ(At(600, nullptr), "50,25,3");
  EXPECT_FALSE(m_powerOff);  // still fading out: every device gets it
  EXPECT_EQ(At(800, nullptr), "0,0,0");
  EXPECT_TRUE(m_powerOff);
  EXPECT_EQ(At(5000, nullptr), "0,0,0");  // black frames go on while off
  m_mixer.SetPower(true, 5000 * kMs);
  EXPECT_EQ(At(5400, nullptr), "100,50,5");  // back at the brightness set
  EXPECT_FALSE(m_powerOff);
}

// What a restart brings back is where the lights were: no fade from full brightness.
TEST_F(Mixer, ARestoredBrightnessIsThereAtOnce) {
  _SavedState saved;
  saved.brightness = 30;
  _HeldSource colour;
  colour.kind = "colour";
  colour.priority = 64;
  colour.rgb = Rgb(200, 100, 10);
  saved.sources = {colour};
  m_mixer.Restore(saved, 0);
  EXPECT_EQ(At(0, nullptr), "60,30,3");
  EXPECT_EQ(At(200, nullptr), "60,30,3");
}

TEST_F(Mixer, ATimeLimitEndsTheSourceAndTheLightsFadeToBlackThenStop) {
  m_mixer.HoldColour(64, 1.0, Rgb(100, 100, 100), 0);
  EXPECT_EQ(At(999, nullptr), "100,100,100");
  EXPECT_EQ(At(1000, nullptr), "100,100,100");  // ended: the fade to black starts
  EXPECT_EQ(At(1200, nullptr), "50,50,50");
  EXPECT_EQ(At(1400, nullptr), "0,0,0");
  EXPECT_EQ(At(1440, nullptr), "none");
}

TEST_F(Mixer, TheFallbackTakesOverFromDarkFramesAndLeavesAtABrightOne) {
  const _ClientOffer client = Client(128, Rgb(8, 8, 8));  // all at 8: not driving
  m_mixer.ClientFrame(m_colours, 0);
  EXPECT_EQ(At(0, &client, false), "8,8,8");
  m_mixer.ClientFrame(m_colours, 1900 * kMs);
  EXPECT_TRUE(m_mixer.ClientWins(&client, 1999 * kMs));
  EXPECT_FALSE(m_mixer.ClientWins(&client, 2000 * kMs));
  EXPECT_TRUE(m_mixer.FallbackShowing());
  EXPECT_EQ(At(2000, &client), "0,0,255");
  EXPECT_EQ(m_priority, 255);

  m_colours.assign(2, Rgb(9, 0, 0));
  m_mixer.ClientFrame(m_colours, 2100 * kMs);
  EXPECT_TRUE(m_mixer.ClientWins(&client, 2100 * kMs));
  EXPECT_FALSE(m_mixer.FallbackShowing());
}

// A frame drives when any one channel is above the dark level, blue alone as well.
TEST(Dark, EveryChannelAtOrBelowTheLevel) {
  const int at = kDarkLevel, above = kDarkLevel + 1;
  const auto dark = [](const std::vector<_Rgb>& frame) { return IsDark(frame); };
  EXPECT_TRUE(dark({Rgb(at, at, at), Rgb(0, 0, 0)}));
  EXPECT_FALSE(dark({Rgb(above, 0, 0)}));
  EXPECT_FALSE(dark({Rgb(0, above, 0)}));
  EXPECT_FALSE(dark({Rgb(0, 0, above)}));
  EXPECT_FALSE(dark({Rgb(0, 0, 0), Rgb(0, 0, above)}));
}

TEST_F(Mixer, AHeldSourceIsNeverReplacedByTheFallback) {
  m_mixer.HoldColour(200, 0, Rgb(1, 2, 3), 0);
  EXPECT_EQ(At(5000, nullptr), "1,2,3");
  EXPECT_FALSE(m_mixer.FallbackShowing());
  m_mixer.Clear(-1, 5000 * kMs);
  At(5100, nullptr);
  EXPECT_FALSE(m_mixer.FallbackShowing());
  EXPECT_EQ(At(7100, nullptr), "0,0,255");  // two seconds with nothing
}

TEST_F(Mixer, StatusListsTheWinnerFirstWithTimeLeft) {
  const _ClientOffer client = Client(128, Rgb(50, 50, 50));
  m_mixer.HoldColour(10, 3.0, Rgb(255, 0, 0), 0);
  m_mixer.HoldColour(200, 0, Rgb(0, 0, 255), 0);
  At(1000, &client);
  _ControlStatus s;
  m_mixer.Status({client}, &client, 1000 * kMs, s);
  EXPECT_EQ(s.winner, "colour");
  ASSERT_EQ(s.sources.size(), 3u);
  EXPECT_EQ(s.sources[0].name, "ff0000");
  EXPECT_TRUE(s.sources[0].winning);
  EXPECT_DOUBLE_EQ(s.sources[0].secondsLeft, 2.0);
  EXPECT_EQ(s.sources[1].kind, "client");
  EXPECT_EQ(s.sources[2].secondsLeft, -1);

  const _SavedState saved = m_mixer.Saved();  // no source with a time limit
  ASSERT_EQ(saved.sources.size(), 1u);
  EXPECT_EQ(saved.sources[0].priority, 200);
}

}  // namespace

namespace {

TEST(MixerFallback, AnEffectFallbackIsSentAtEveryTickUntilASourceDrives) {
  _MixerConfig c;
  c.lights.resize(4);
  c.fallback.afterUs = 1000000;
  c.fallback.show = "effect:" + EffectList().front().name;
  CMixer mixer(c, 0);
  _Mixed out;
  EXPECT_FALSE(mixer.Mix(nullptr, 500000, true, out));
  for (int64_t t = 1000000; t < 2000000; t += 40000) {
    ASSERT_TRUE(mixer.Mix(nullptr, t, true, out)) << t;
    EXPECT_EQ(out.priority, 255);
    EXPECT_EQ(out.colours.size, 4u);
  }
  mixer.HoldColour(64, 0, protocol::_Rgb(), 2000000);
  ASSERT_TRUE(mixer.Mix(nullptr, 2000000, true, out));
  EXPECT_EQ(out.priority, 64);
  EXPECT_FALSE(mixer.FallbackShowing());
}

// locate and pattern above every source, a client at priority 0 among them, for their
// time; then what was there shows again.
TEST_F(Mixer, ALocatedLightOrAPatternShowsAboveEverySourceForItsTime) {
  m_mixer.Reconfigure(Config(0), 0);
  const _ClientOffer client = Client(0, Rgb(255, 0, 0));
  EXPECT_EQ(At(0, &client, false), "255,0,0");
  std::string error;
  ASSERT_TRUE(m_mixer.ShowTest("locate", "b", 2, 10 * kMs, error)) << error;
  EXPECT_FALSE(m_mixer.ClientWins(&client, 20 * kMs));
  _Mixed out;
  ASSERT_TRUE(m_mixer.Mix(&client, 30 * kMs, true, out));
  EXPECT_EQ(Text(out.colours[0]), "0,0,0");
  EXPECT_EQ(Text(out.colours[1]), "255,255,255");
  EXPECT_EQ(out.priority, 0);
  _ControlStatus status;
  m_mixer.Status({client}, &client, 40 * kMs, status);
  EXPECT_EQ(status.winner, "locate");
  ASSERT_FALSE(status.sources.empty());
  EXPECT_EQ(status.sources[0].name, "b");
  EXPECT_EQ(status.sources[0].priority, 0);
  // A pattern takes its place; its time up, the client is back.
  ASSERT_TRUE(m_mixer.ShowTest("pattern", "green", 1, 100 * kMs, error)) << error;
  EXPECT_EQ(At(200, &client), "0,255,0");
  EXPECT_TRUE(m_mixer.ClientWins(&client, 1100 * kMs));
  EXPECT_EQ(At(1100, &client, false), "255,0,0");
  // 0 seconds, and "off", end one at once; names that aren't there are refused.
  ASSERT_TRUE(m_mixer.ShowTest("pattern", "ramp", 60, 1200 * kMs, error));
  EXPECT_EQ(At(1210, &client), "0,0,0");  // the ramp's first light: black
  ASSERT_TRUE(m_mixer.ShowTest("pattern", "off", 60, 1300 * kMs, error));
  EXPECT_TRUE(m_mixer.ClientWins(&client, 1300 * kMs));
  ASSERT_TRUE(m_mixer.ShowTest("locate", "a", 5, 1400 * kMs, error));
  ASSERT_TRUE(m_mixer.ShowTest("locate", "a", 0, 1500 * kMs, error));
  EXPECT_TRUE(m_mixer.ClientWins(&client, 1500 * kMs));
  EXPECT_FALSE(m_mixer.ShowTest("locate", "c", 5, 1600 * kMs, error));
  EXPECT_EQ(error, "locate: there is no light \"c\"");
  EXPECT_FALSE(m_mixer.ShowTest("pattern", "purple", 5, 1600 * kMs, error));
  EXPECT_EQ(error,
            "pattern: there is no pattern \"purple\" (the patterns: white, red, green, "
            "blue, ramp, off)");
  // Never kept over a restart.
  ASSERT_TRUE(m_mixer.ShowTest("locate", "a", 0, 1700 * kMs, error));
  ASSERT_TRUE(m_mixer.ShowTest("pattern", "white", 60, 1700 * kMs, error));
  EXPECT_TRUE(m_mixer.Saved().sources.empty());
}

}  // namespace
