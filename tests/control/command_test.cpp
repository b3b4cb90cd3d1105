// Commands as JSON: what each command takes, what is refused before anything happens,
// and the JSON halovanectl sends reading back as the same command.
#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "fallback.h"

namespace {

_Command Parsed(const std::string& json) {
  _Command c;
  std::string error;
  EXPECT_TRUE(ParseCommandJson(json, c, error)) << json << ": " << error;
  return c;
}

TEST(CommandJson, ReadsEachCommandsValues) {
  _Command c = Parsed("{\"command\":\"brightness\",\"percent\":40}");
  EXPECT_EQ(c.percent, 40);
  c = Parsed("{\"command\":\"colour\",\"rgb\":\"FF8800\",\"priority\":3,\"seconds\":1.5}");
  EXPECT_EQ(HexColour(c.rgb), "ff8800");
  EXPECT_EQ(c.priority, 3);
  EXPECT_DOUBLE_EQ(c.seconds, 1.5);
  // As a colour picker writes it, at the last priority there is.
  c = Parsed("{\"command\":\"colour\",\"rgb\":\"#ff8800\",\"priority\":255}");
  EXPECT_EQ(HexColour(c.rgb), "ff8800");
  EXPECT_EQ(c.priority, 255);
  c = Parsed(
      "{\"command\":\"effect\",\"name\":\"candle\",\"params\":{\"colour\":\"ff9329\","
      "\"speed\":2.5}}");
  EXPECT_EQ(c.name, "candle");
  EXPECT_EQ(c.priority, 64);  // the default
  ASSERT_EQ(c.params.size(), 2u);
  EXPECT_EQ(c.params[1].first, "speed");
  EXPECT_EQ(c.params[1].second, "2.5");
  EXPECT_EQ(Parsed("{\"command\":\"clear\"}").priority, -1);  // every held source
  EXPECT_EQ(Parsed("{\"command\":\"clear\",\"priority\":64}").priority, 64);
  c = Parsed("{\"command\":\"device\",\"name\":\"tv\",\"enabled\":false}");
  EXPECT_EQ(c.name, "tv");
  EXPECT_FALSE(c.enable);
  // locate and pattern show for a while unless told: 5 and 60 seconds.
  c = Parsed("{\"command\":\"locate\",\"name\":\"top-3\"}");
  EXPECT_EQ(c.name, "top-3");
  EXPECT_DOUBLE_EQ(c.seconds, 5);
  EXPECT_DOUBLE_EQ(Parsed("{\"command\":\"pattern\",\"name\":\"ramp\"}").seconds, 60);
  EXPECT_DOUBLE_EQ(Parsed("{\"command\":\"locate\",\"name\":\"a\",\"seconds\":0}").seconds, 0);
  c = Parsed("{\"command\":\"calibrate\",\"name\":\"tv\",\"red\":0.9,\"min\":4}");
  EXPECT_EQ(c.name, "tv");
  const std::vector<std::pair<std::string, double>> values = {{"red", 0.9}, {"min", 4}};
  EXPECT_EQ(c.values, values);
}

TEST(CommandJson, WhatItWritesReadsBackAsTheSameCommand) {
  _Command c;
  c.command = "effect";
  c.name = "chase";
  c.priority = 7;
  c.seconds = 2.25;
  c.params = {{"colour", "ff0000"}, {"odd \"key\"", "\xc3\xa9"}};
  const std::string json = CommandJson(c);
  for (char ch : json)
    EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << json;
  const _Command back = Parsed(json);
  EXPECT_EQ(back.command, c.command);
  EXPECT_EQ(back.name, c.name);
  EXPECT_EQ(back.priority, 7);
  EXPECT_DOUBLE_EQ(back.seconds, 2.25);
  EXPECT_EQ(back.params, c.params);

  // Priority 0 is a priority, not "every one".
  _Command clear;
  clear.command = "clear";
  clear.priority = 0;
  EXPECT_EQ(Parsed(CommandJson(clear)).priority, 0);
  _Command calibrate;
  calibrate.command = "calibrate";
  calibrate.name = "tv";
  calibrate.values = {{"gamma", 2.2}, {"blue", 0.85}};
  EXPECT_EQ(CommandJson(calibrate),
            "{\"command\":\"calibrate\",\"name\":\"tv\",\"gamma\":2.2,\"blue\":0.85}");
  EXPECT_EQ(Parsed(CommandJson(calibrate)).values, calibrate.values);
  _Command locate;
  locate.command = "locate";
  locate.name = "top-3";
  locate.seconds = 2.5;
  EXPECT_EQ(CommandJson(locate), "{\"command\":\"locate\",\"name\":\"top-3\",\"seconds\":2.5}");
}

struct BadCommand {
  const char* json;
  const char* error;
};

class CommandRefused : public testing::TestWithParam<BadCommand> {};

TEST_P(CommandRefused, WithAReason) {
  _Command c;
  std::string error;
  EXPECT_FALSE(ParseCommandJson(GetParam().json, c, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRefused,
    testing::Values(
        BadCommand{"on", "not JSON"}, BadCommand{"[]", "a JSON object"},
        BadCommand{"{}", "no \"command\""},
        BadCommand{"{\"command\":\"dance\"}", "unknown command"},
        BadCommand{"{\"command\":\"on\",\"percent\":3}", "unknown key \"percent\""},
        BadCommand{"{\"command\":\"brightness\"}", "0 to 100"},
        BadCommand{"{\"command\":\"brightness\",\"percent\":150}", "0 to 100"},
        BadCommand{"{\"command\":\"brightness\",\"percent\":40.5}", "whole number"},
        BadCommand{"{\"command\":\"colour\",\"rgb\":\"zzz\"}", "six hex digits"},
        BadCommand{"{\"command\":\"colour\",\"rgb\":\"ff0000\",\"priority\":300}", "0 to 255"},
        BadCommand{"{\"command\":\"colour\",\"rgb\":\"ff0000\",\"priority\":256}", "0 to 255"},
        BadCommand{"{\"command\":\"clear\",\"priority\":-2}", "0 to 255"},
        BadCommand{"{\"command\":\"colour\",\"rgb\":\"#ff00\"}", "six hex digits"},
        BadCommand{"{\"command\":\"colour\",\"rgb\":\"ff0000\",\"seconds\":-1}", "seconds"},
        BadCommand{"{\"command\":\"effect\"}", "\"name\""},
        BadCommand{"{\"command\":\"effect\",\"name\":\"a b\"}", "\"name\""},
        BadCommand{"{\"command\":\"effect\",\"name\":\"x\",\"params\":[1]}", "an object"},
        BadCommand{"{\"command\":\"effect\",\"name\":\"x\",\"params\":{\"k\":true}}",
                   "a string or a number"},
        BadCommand{"{\"command\":\"device\",\"name\":\"tv\"}", "true or false"},
        BadCommand{"{\"command\":\"device\",\"name\":\"tv\",\"enabled\":1}", "true or false"},
        BadCommand{"{\"command\":\"device\",\"name\":\"my tv\",\"enabled\":true}",
                   "\"name\" must be 1 to 32"},
        BadCommand{"{\"command\":\"locate\"}", "\"name\""},
        BadCommand{"{\"command\":\"locate\",\"name\":\"a\",\"seconds\":-1}", "seconds"},
        BadCommand{"{\"command\":\"pattern\",\"name\":\"ramp\",\"priority\":1}",
                   "unknown key \"priority\""},
        BadCommand{"{\"command\":\"calibrate\",\"name\":\"tv\",\"red\":\"0.9\"}",
                   "\"red\" must be a number"},
        BadCommand{"{\"command\":\"calibrate\",\"name\":\"tv\",\"white\":1}",
                   "unknown key \"white\""}));

struct FallbackCase {
  const char* line;
  bool good;
  const char* show;  // or the error
};

class FallbackLine : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackLine, ReadsOrRefuses) {
  std::vector<std::string> words;
  std::string line = GetParam().line;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t blank = line.find(' ', at);
    words.push_back(line.substr(at, blank - at));
    at = blank == std::string::npos ? blank : blank + 1;
  }
  _FallbackConfig f;
  std::string error;
  EXPECT_EQ(ParseFallback(words, f, error), GetParam().good) << error;
  if (GetParam().good)
    EXPECT_EQ(f.show, GetParam().show);
  else
    EXPECT_NE(error.find(GetParam().show), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackLine,
    testing::Values(FallbackCase{"fallback", true, "off"},
                    FallbackCase{"fallback after=5 show=colour:FF9329 fade=2", true,
                                 "colour:ff9329"},
                    FallbackCase{"fallback show=effect:breathe", true, "effect:breathe"},
                    FallbackCase{"fallback show=effect:nothing", false, "no effect \"nothing\""},
                    FallbackCase{"fallback show=colour:12345", false, "must be off, colour"},
                    FallbackCase{"fallback after=0", false, "1 to 86400"},
                    FallbackCase{"fallback after=1.2345", false, "1 to 86400"},
                    FallbackCase{"fallback fade=61", false, "0 to 60"},
                    FallbackCase{"fallback after=5 after=6", false, "given twice"},
                    FallbackCase{"fallback when=5", false, "unknown key \"when\""},
                    FallbackCase{"fallback 5", false, "not KEY=VALUE"}));

}  // namespace
