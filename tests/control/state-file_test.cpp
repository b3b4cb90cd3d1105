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

// A copy of a good file with one thing changed.
std::string Changed(const std::string& from, const std::string& to) {
  std::string text = StateJson(Sample());
  const size_t at = text.find(from);
  return at == std::string::npos ? "" : text.replace(at, from.size(), to);
}

struct Damaged {
  std::string text;
  const char* reason;
};

TEST(StateFile, AMissingOrDamagedFileGivesTheDefaults) {
  CTempDir dir;
  _SavedState s;
  EXPECT_FALSE(CStateFile(dir.File("none")).Load(s));
  const Damaged damaged[] = {
      {"", "the text ends"},
      {"{\"version\":1,\"power\":tr", "not a JSON value"},
      {Changed("\"version\":1", "\"version\":2"), "not a state file of this version"},
      {Changed("\"brightness\":35", "\"brightness\":101"), "brightness (a whole 0 to 100)"},
      {Changed("\"brightness\":35", "\"brightness\":50.7"), "brightness (a whole 0 to 100)"},
      {Changed("\"priority\":64", "\"priority\":6.5"), "a source without kind or priority"},
      {"{\"version\":1,\"power\":true,\"brightness\":5,\"sources\":[{}]}",
       "a source without kind or priority"},
  };
  for (const Damaged& d : damaged) {
    std::string error;
    EXPECT_FALSE(ParseStateJson(d.text, s, error)) << d.text;
    EXPECT_NE(error.find(d.reason), std::string::npos) << d.text << ": " << error;
    WriteFile(dir.File("state"), d.text);
    EXPECT_FALSE(CStateFile(dir.File("state")).Load(s)) << d.text;
  }
  WriteFile(dir.File("state"), StateJson(Sample()));
  EXPECT_TRUE(CStateFile(dir.File("state")).Load(s));
  EXPECT_EQ(s.brightness, 35);
}

}  // namespace
