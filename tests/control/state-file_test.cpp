// The state file: what it keeps reads back the same, a write replaces the file whole,
// changes in quick succession become one write a second, and a damaged file is survived.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "process.h"
#include "state-file.h"

namespace {

_SavedState Sample() {
  _SavedState s;
  s.power = false;
  s.brightness = 35;
  _HeldSource colour;
  colour.kind = "colour";
  colour.priority = 64;
  colour.rgb.r = 0xff;
  colour.rgb.b = 0x29;
  _HeldSource effect;
  effect.kind = "effect";
  effect.priority = 100;
  effect.effect = "breathe";
  effect.params = {{"period", "3"}};
  s.sources = {colour, effect};
  return s;
}

TEST(StateFile, WhatItKeepsReadsBackTheSame) {
  _SavedState back;
  std::string error;
  ASSERT_TRUE(ParseStateJson(StateJson(Sample()), back, error)) << error;
  EXPECT_FALSE(back.power);
  EXPECT_EQ(back.brightness, 35);
  ASSERT_EQ(back.sources.size(), 2u);
  EXPECT_EQ(back.sources[0].kind, "colour");
  EXPECT_EQ(back.sources[0].rgb.r, 0xff);
  EXPECT_EQ(back.sources[0].rgb.b, 0x29);
  EXPECT_EQ(back.sources[1].effect, "breathe");
  EXPECT_EQ(back.sources[1].params, Sample().sources[1].params);
}

TEST(StateFile, ChangesInQuickSuccessionAreOneWriteASecond) {
  CTempDir dir;
  const std::string path = dir.File("state");
  CStateFile file(path);
  _MixerConfig config;
  config.lights.resize(1);
  CMixer mixer(config, 0);
  mixer.HoldColour(64, 0, protocol::_Rgb(), 0);
  file.Changed();
  EXPECT_EQ(file.Service(0, mixer), -1);  // the first change goes out at once
  const std::string first = StateJson(mixer.Saved());
  ASSERT_EQ(ReadFile(path), first);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  for (int i = 1; i <= 50; i++) {  // a slider dragged across
    mixer.SetBrightness(i, i * 10000);
    file.Changed();
    EXPECT_EQ(file.Service(i * 10000, mixer), 1000000);
  }
  EXPECT_EQ(ReadFile(path), first);  // nothing written yet
  EXPECT_EQ(file.Service(1000000, mixer), -1);
  EXPECT_EQ(ReadFile(path), StateJson(mixer.Saved()));
  EXPECT_NE(ReadFile(path).find("\"brightness\":50"), std::string::npos);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);       // a new file renamed into place
  EXPECT_EQ(file.Service(3000000, mixer), -1);  // nothing more to do
  struct stat again;
  ASSERT_EQ(stat(path.c_str(), &again), 0);
  EXPECT_EQ(after.st_ino, again.st_ino);
}

TEST(StateFile, AMissingOrDamagedFileGivesTheDefaults) {
  CTempDir dir;
  _SavedState s;
  EXPECT_FALSE(CStateFile(dir.File("none")).Load(s));
  const char* damaged[] = {"", "{\"version\":1,\"power\":tr", "{\"version\":2}",
                           "{\"version\":1,\"power\":true,\"brightness\":101,\"sources\":[]}",
                           "{\"version\":1,\"power\":true,\"brightness\":5,\"sources\":[{}]}"};
  for (const char* text : damaged) {
    WriteFile(dir.File("state"), text);
    EXPECT_FALSE(CStateFile(dir.File("state")).Load(s)) << text;
  }
  WriteFile(dir.File("state"), StateJson(Sample()));
  EXPECT_TRUE(CStateFile(dir.File("state")).Load(s));
  EXPECT_EQ(s.brightness, 35);
}

}  // namespace
