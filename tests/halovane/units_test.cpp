// The pieces under the server and the library that a process test reaches only
// roughly: the line buffer at its limit, the frame parser, the configuration reader,
// the cell map and the history of delayed frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "cellmap.h"
#include "config.h"
#include "history.h"
#include "protocol.h"
#include "recorder.h"
#include "repeats.h"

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
  for (int i = 0; i < 20 && !endless.Overflow(); i++) {
    endless.Feed(chunk.data(), chunk.size());
    endless.Next(line);
  }
  EXPECT_TRUE(endless.Overflow());
}

// The compact frame's bytes hold line ends and anything else; taken as bytes they are the
// colours, and the line after them is a line again, however the stream was cut.
TEST(CompactFrame, ItsBytesAreTakenWholeAndTheNextLineFollows) {
  std::vector<_Rgb> colours;
  for (int i = 0; i < 2048; i++)
    colours.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(10), static_cast<uint8_t>(i >> 3)});
  std::string bytes;
  protocol::FormatCompactFrame(true, colours, bytes);
  ASSERT_EQ(bytes.compare(0, 11, "RGB 1 2048\n"), 0);
  ASSERT_EQ(bytes.size(), 11u + 3 * 2048);
  bytes += "PING\n";
  for (size_t cut : {size_t(1), size_t(7), size_t(11), size_t(12), size_t(4000), bytes.size()}) {
    protocol::CLineBuffer b;
    std::string line;
    b.Feed(bytes.data(), cut);
    std::vector<_Rgb> got(2048);
    bool header = b.Next(line);
    if (!header) {
      b.Feed(bytes.data() + cut, bytes.size() - cut);
      cut = bytes.size();
      ASSERT_TRUE(b.Next(line));
    }
    bool sync = false;
    size_t lights = 0;
    std::string error;
    ASSERT_TRUE(protocol::ParseCompactHeader(line, sync, lights, error)) << error;
    EXPECT_TRUE(sync);
    EXPECT_EQ(lights, 2048u);
    if (cut < bytes.size()) {
      EXPECT_FALSE(b.Take(3 * lights, got.data())) << "cut at " << cut;
      b.Feed(bytes.data() + cut, bytes.size() - cut);
    }
    ASSERT_TRUE(b.Take(3 * lights, got.data())) << "cut at " << cut;
    EXPECT_EQ(got, colours) << "cut at " << cut;
    ASSERT_TRUE(b.Next(line));
    EXPECT_EQ(line, "PING");
  }
}

// The server takes a frame's bytes without copying them when they are the last thing
// come: the buffer's storage changes hands, and the buffer reads on into the storage it
// was given. With more behind them they are copied, and what follows stays.
TEST(CompactFrame, TakenWithTheStorageWhenNothingFollows) {
  std::string bytes = "RGB 1 3\n";
  bytes.append("\x01\x02\n\x04\x05\x06\x07\x08\x09", 9);
  protocol::CLineBuffer b;
  std::string line;
  b.Feed(bytes.data(), bytes.size());
  ASSERT_TRUE(b.Next(line));
  std::vector<char> storage(5, 'x');
  const char* const given = storage.data();
  size_t at = 99;
  EXPECT_FALSE(b.TakeStorage(10, storage, at));  // a byte more than there is
  ASSERT_TRUE(b.TakeStorage(9, storage, at));
  EXPECT_EQ(std::string(storage.data() + at, 9), bytes.substr(8));
  b.Feed("PING\n", 5);  // into the storage handed over
  ASSERT_TRUE(b.Next(line));
  EXPECT_EQ(line, "PING");
  EXPECT_NE(storage.data(), given);

  b.Feed(bytes.data() + 8, 9);
  b.Feed("PING\n", 5);
  ASSERT_TRUE(b.TakeStorage(9, storage, at));
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(std::string(storage.data(), 9), bytes.substr(8));
  ASSERT_TRUE(b.Next(line));
  EXPECT_EQ(line, "PING");
}

TEST(CompactFrame, BadHeadersAreRefusedWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"RGB 1", "malformed frame"},
      {"RGB 1 2 3", "malformed frame"},
      {"RGB  1 2", "malformed frame"},
      {"RGB 2 5", "frame sync flag \"2\" is not 0 or 1"},
      {"RGB 1 0", "frame of \"0\" lights, not 1 to 2048"},
      {"RGB 1 2049", "frame of \"2049\" lights, not 1 to 2048"},
      {"RGB 1 -3", "frame of \"-3\" lights"},
      {"RGB 0 x", "frame of \"x\" lights"},
  };
  for (const auto& c : cases) {
    bool sync = true;
    size_t lights = 0;
    std::string error;
    EXPECT_FALSE(protocol::ParseCompactHeader(c.first, sync, lights, error)) << c.first;
    EXPECT_THAT(error, HasSubstr(c.second)) << c.first;
  }
  bool sync = true;
  size_t lights = 0;
  std::string error;
  ASSERT_TRUE(protocol::ParseCompactHeader("RGB 0 1", sync, lights, error));
  EXPECT_FALSE(sync);
  EXPECT_EQ(lights, 1u);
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

TEST(Frame, EveryByteIsTwoLowerCaseHexDigits) {
  std::vector<_Rgb> colours;
  std::string expected = "FRAME 1";
  for (int v = 0; v < 256; v++) {
    colours.push_back(
        {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7)});
    char word[16];
    std::snprintf(word, sizeof word, " %02x%02x%02x", v, 255 - v, (v * 7) & 255);
    expected += word;
  }
  std::string line = "something longer than a frame of no lights";
  protocol::FormatFrame(true, colours, line);
  EXPECT_EQ(line, expected);
  protocol::FormatFrame(false, {}, line);
  EXPECT_EQ(line, "FRAME 0");
}

// A frame as the words of the line say it is: what the one pass over the line must find.
struct SFrameReading {
  protocol::EFrameScan result;
  std::string error;
  bool sync = false;
  std::vector<_Rgb> colours;
};

SFrameReading ByWords(const std::string& line, size_t lights) {
  SFrameReading r;
  std::vector<std::string> words;
  if (!protocol::SplitWords(line, words)) {
    r.result = protocol::EFrameScan::kMalformedLine;
    return r;
  }
  r.result = protocol::EFrameScan::kBadFrame;
  if (words[0] != "FRAME" || words.size() < 2) {
    r.error = "malformed frame";
  } else if (words[1] != "0" && words[1] != "1") {
    r.error = "frame sync flag " + protocol::Quote(words[1]) + " is not 0 or 1";
  } else if (words.size() - 2 != lights) {
    r.error = "frame has " + std::to_string(words.size() - 2) + " colours for " +
              std::to_string(lights) + " lights";
  } else {
    for (size_t i = 2; i < words.size() && r.error.empty(); i++) {
      const std::string& w = words[i];
      const bool ok = w.size() == 6 && w.find_first_not_of("0123456789abcdef") == std::string::npos;
      if (!ok) {
        r.error = "frame colour " + protocol::Quote(w) + " is not six lower-case hex digits";
      } else {
        const unsigned long v = std::stoul(w, nullptr, 16);
        r.colours.push_back(
            {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      }
    }
    if (r.error.empty()) {
      r.result = protocol::EFrameScan::kFrame;
      r.sync = words[1] == "1";
    }
  }
  return r;
}

TEST(Frame, OnePassReadsEveryLineAsItsWordsSayIt) {
  std::mt19937 random(13);
  const std::string pieces[] = {"FRAME",  "1",    "0",       "2",      "ff0010", "010203",
                                "FF0010", "0102", "0102030", "abcdef", "x",      "FRAMEX",
                                "",       " ",    "  ",      "\t",     "\x7f"};
  int frames = 0, malformed = 0, bad = 0;
  for (int n = 0; n < 20000; n++) {
    std::string line;
    const size_t lights = random() % 4;
    if (random() % 3 == 0) {
      // a frame that is nearly right: one piece replaced, put in or taken out
      std::vector<std::string> words = {"FRAME", random() % 2 ? "1" : "0"};
      for (size_t i = 0; i < lights; i++) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        words.push_back(hex);
      }
      const size_t at = random() % (words.size() + 1);
      switch (random() % 4) {
        case 0:
          break;
        case 1:
          words.insert(words.begin() + at, pieces[random() % 17]);
          break;
        case 2:
          if (at < words.size())
            words[at] = pieces[random() % 17];
          break;
        case 3:
          if (at < words.size())
            words.erase(words.begin() + at);
          break;
      }
      for (size_t i = 0; i < words.size(); i++)
        line += (i ? " " : "") + words[i];
    } else {
      const int count = random() % 7;
      for (int i = 0; i < count; i++)
        line += (i && random() % 4 ? " " : "") + pieces[random() % 17];
    }
    const SFrameReading want = ByWords(line, lights);
    bool sync = !want.sync;
    std::vector<_Rgb> colours = {{9, 9, 9}};
    std::string error;
    const protocol::EFrameScan got = protocol::ScanFrame(line, lights, sync, colours, error);
    ASSERT_EQ(got, want.result) << "\"" << line << "\"";
    if (got == protocol::EFrameScan::kBadFrame) {
      EXPECT_EQ(error, want.error) << "\"" << line << "\"";
    }
    if (got == protocol::EFrameScan::kFrame) {
      EXPECT_EQ(sync, want.sync) << line;
      EXPECT_EQ(colours, want.colours) << line;
    }
    frames += got == protocol::EFrameScan::kFrame;
    malformed += got == protocol::EFrameScan::kMalformedLine;
    bad += got == protocol::EFrameScan::kBadFrame;
  }
  // The corpus reaches every outcome often.
  EXPECT_GT(frames, 1000);
  EXPECT_GT(malformed, 1000);
  EXPECT_GT(bad, 1000);
}

// The record line exactly as "%.3f" and "%d" would write it, whatever the time.
TEST(Record, EachLineIsWhatTheFormatSays) {
  const std::string path = testing::TempDir() + "/record-" + std::to_string(getpid()) + ".jsonl";
  std::remove(path.c_str());
  std::vector<double> times = {
      0.0, 0.0005,     0.0015, 0.0625, 0.1875, 1.0005, 2.5,  999.9995,
      1e7, 123456.789, 1e12,   3e15,   1e300,  -1.5,   -0.0, 0.00049999999999999};
  std::mt19937_64 random(7);
  for (int i = 0; i < 3000; i++) {
    // the server's times: whole microseconds, many of them halfway between thousandths
    const long long us = static_cast<long long>(random() % 100000000000ull);
    times.push_back(static_cast<double>(us - us % 1000 + (i % 2 ? 500 : us % 1000)) / 1e6);
    times.push_back(
        std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60)));
  }
  const std::vector<_Light> lights = {{"top-1", {}}, {"a.b_c-9", {}}, {"Z", {}}};
  const std::vector<_Rgb> colours = {{0, 9, 10}, {99, 100, 255}, {1, 2, 3}};
  const int priorities[] = {0, 7, 128, 255, -3};
  std::string expected;
  {
    CRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    for (size_t i = 0; i < times.size(); i++) {
      const int priority = priorities[i % 5];
      const size_t count = i % 4;  // none to all three lights
      recorder.Write(
          times[i], priority, lights,
          std::vector<_Rgb>(colours.begin(), colours.begin() + std::min<size_t>(count, 3)));
      char head[512];
      std::snprintf(head, sizeof head, "{\"t\": %.3f, \"priority\": %d, \"lights\": {", times[i],
                    priority);
      expected += head;
      for (size_t l = 0; l < std::min<size_t>(count, 3); l++) {
        char light[64];
        std::snprintf(light, sizeof light, "%s\"%s\": [%d, %d, %d]", l ? ", " : "",
                      lights[l].name.c_str(), colours[l].r, colours[l].g, colours[l].b);
        expected += light;
      }
      expected += "}}\n";
    }
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  ASSERT_EQ(text.str().size(), expected.size());
  std::istringstream got(text.str()), want(expected);
  for (std::string a, b; std::getline(want, b);) {
    std::getline(got, a);
    ASSERT_EQ(a, b);
  }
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

// What a new user writes that is meant well: times with their unit, a byte-order mark
// from the editor, a colour order as the controller's manual spells it.
TEST(Config, TimesWithTheirUnitAMarkAndAnOrderInCapitals) {
  _Config c;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("\xef\xbb\xbflight a 0 0 1 1\nhello-timeout 500ms\nidle-timeout 1.5s\n"
                  "blank-after 2s\ndevice tv wled h timeout=2s order=GRB\n"
                  "device tv2 wled h timeout=3000ms order=Bgr\n",
                  "x.conf", c, error))
      << error;
  EXPECT_EQ(c.lights[0].name, "a");
  EXPECT_EQ(c.helloTimeoutMs, 500);
  EXPECT_EQ(c.idleTimeoutMs, 1500);
  EXPECT_EQ(c.blankAfterMs, 2000);
  ASSERT_EQ(c.devices.size(), 2u);
  EXPECT_EQ(c.devices[0].timeout, 2);
  EXPECT_EQ(std::vector<int>(c.devices[0].order, c.devices[0].order + 3),
            (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(c.devices[1].timeout, 3);
  EXPECT_EQ(std::vector<int>(c.devices[1].order, c.devices[1].order + 3),
            (std::vector<int>{2, 1, 0}));
}

struct ConfigMessage {
  const char* name;
  std::string line;     // after one light
  std::string message;  // what the error says after "x.conf:2: "; "...": it goes on
};

class ConfigMessages : public testing::TestWithParam<ConfigMessage> {};

// The message names what is wrong, and shows what the file holds escaped: no byte of it
// reaches the terminal that could move its cursor or change its colours.
TEST_P(ConfigMessages, NameWhatIsWrongAndShowTheFileEscaped) {
  _Config c;
  std::string error;
  ASSERT_FALSE(ParseConfig("light a 0 0 1 1\n" + GetParam().line + "\n", "x.conf", c, error));
  const std::string& message = GetParam().message;
  const size_t more = message.rfind("...");
  if (more != std::string::npos && more + 3 == message.size())
    EXPECT_EQ(error.substr(0, 10 + more), "x.conf:2: " + message.substr(0, more));
  else
    EXPECT_EQ(error, "x.conf:2: " + message);
  for (char ch : error)
    EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << error;
  EXPECT_EQ(error.find("\xc2\x9b"), std::string::npos) << "a C1 control came through";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigMessages,
    testing::Values(
        ConfigMessage{"NoUnit", "hello-timeout 2x",
                      "hello-timeout \"2x\" is not a time: seconds such as 2, 0.5 or 2s, or "
                      "milliseconds such as 500ms"},
        ConfigMessage{"TooLong", "idle-timeout 3601s",
                      "idle-timeout \"3601s\" is out of range, 1 to 3600 seconds"},
        ConfigMessage{"TooShort", "hello-timeout 50ms",
                      "hello-timeout \"50ms\" is out of range, 0.1 to 60 seconds"},
        ConfigMessage{"MillisecondsWithDecimals", "blank-after 1.5ms",
                      "blank-after \"1.5ms\" is not a time: seconds such as 2, 0.5 or 2s, or "
                      "milliseconds such as 500ms"},
        ConfigMessage{
            "PartOfASecond", "device tv wled h timeout=1500ms",
            "device \"tv\": timeout \"1500ms\" must be whole seconds, 1 to 255 (2 or 2s)"},
        ConfigMessage{"TheAddressNotThePort", "device tv wled 192.168.1.500",
                      "device \"tv\": bad address \"192.168.1.500\": \"192.168.1.500\" is not an "
                      "IPv4 address: four numbers 0 to 255 with dots between"},
        ConfigMessage{"ThePort", "device tv ddp 192.168.1.5:99999",
                      "device \"tv\": bad address \"192.168.1.5:99999\": port \"99999\" must be 1 "
                      "to 65535"},
        ConfigMessage{"IPv6WithoutBrackets", "device tv ddp fe80::1",
                      "device \"tv\": bad address \"fe80::1\": an IPv6 address goes in brackets: "
                      "[ADDRESS] or [ADDRESS]:PORT"},
        ConfigMessage{"AnOrderThatIsNone", "device tv wled h order=GRBG",
                      "device \"tv\": order \"GRBG\" must be r, g and b in any order (rgb, grb, "
                      "bgr, ...), or those and w for an RGBW strip (rgbw, grbw, ...)"},
        ConfigMessage{"TerminalEscape", "light \x1b[31mred 0 0 1 1",
                      "light name \"\\x1b[31mred\" must be 1 to 32 letters, digits, '-', '_' or "
                      "'.'"},
        ConfigMessage{
            "ControlBytes", "ra\x07te\x7f 5",
            "unknown setting \"ra\\x07te\\x7f\" (settings are light, layout, device, ..."},
        ConfigMessage{"C1AndBrokenUtf8", "device tv wled h order=\xc2\x9b\xff",
                      "device \"tv\": order \"\\xc2\\x9b\\xff\" must be r, g and b in any order "
                      "(rgb, grb, bgr, ...), or those and w for an RGBW strip (rgbw, grbw, ...)"},
        ConfigMessage{
            "Utf8StaysReadable", "lumi\xc3\xa8re 1",
            "unknown setting \"lumi\xc3\xa8re\" (settings are light, layout, device, ..."}),
    [](const testing::TestParamInfo<ConfigMessage>& info) { return info.param.name; });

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

// 2048 lights round a 64 by 64 grid: ten lights to a column along the top and bottom,
// six to a row at the sides, many on the same cells. Each light's mean is what the rule
// gives it alone, with and without a border.
TEST(CellMap, LightsThatShareCellsEachGetTheirOwnMean) {
  const int w = 64, h = 64;
  std::vector<_Light> lights;
  auto edge = [&lights](int count, bool across, int from, int to) {
    for (int k = 0; k < count; k++) {
      const int a = static_cast<int>(int64_t(k) * protocol::kScale / count);
      const int b = static_cast<int>(int64_t(k + 1) * protocol::kScale / count);
      lights.push_back(
          {"l" + std::to_string(lights.size()),
           across ? protocol::_Region{a, from, b, to} : protocol::_Region{from, a, to, b}});
    }
  };
  edge(640, true, 0, 150000);
  edge(384, false, 900000, 1000000);
  edge(640, true, 850000, 1000000);
  edge(384, false, 0, 100000);
  ASSERT_EQ(lights.size(), 2048u);
  std::mt19937 random(7);
  std::vector<_Rgb> cells(w * h);
  for (_Rgb& c : cells)
    c = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
         static_cast<uint8_t>(random())};
  // The cells along one axis whose centres lie in [from, to), else the one its centre is in.
  auto cover = [](int n, int from, int to, int& first, int& last) {
    first = last = -1;
    for (int i = 0; i < n; i++)
      if ((2 * int64_t(i) + 1) * protocol::kScale >= 2 * int64_t(n) * from &&
          (2 * int64_t(i) + 1) * protocol::kScale < 2 * int64_t(n) * to) {
        first = first < 0 ? i : first;
        last = i;
      }
    if (first < 0)
      first = last = static_cast<int>((int64_t(from) + to) * n / (2 * protocol::kScale));
  };
  for (const _Border bars : {_Border(), _Border{5, 3, 2, 4}}) {
    CCellMap map;
    map.Build(w, h, lights, bars);
    std::vector<_Rgb> means(lights.size());
    map.Means(cells, means);
    // The map keeps one cell off each bar (CellMapInward shows when).
    _Border border = bars;
    for (int* side : {&border.left, &border.right, &border.top, &border.bottom})
      *side += *side > 0 ? 1 : 0;
    const int iw = w - border.left - border.right, ih = h - border.top - border.bottom;
    for (size_t l = 0; l < lights.size(); l++) {
      int x0, x1, y0, y1;
      cover(iw, lights[l].region.left, lights[l].region.right, x0, x1);
      cover(ih, lights[l].region.top, lights[l].region.bottom, y0, y1);
      int sum[3] = {0, 0, 0}, n = 0;
      for (int y = y0 + border.top; y <= y1 + border.top; y++)
        for (int x = x0 + border.left; x <= x1 + border.left; x++, n++) {
          sum[0] += cells[y * w + x].r;
          sum[1] += cells[y * w + x].g;
          sum[2] += cells[y * w + x].b;
        }
      const _Rgb expected = {static_cast<uint8_t>((sum[0] + n / 2) / n),
                             static_cast<uint8_t>((sum[1] + n / 2) / n),
                             static_cast<uint8_t>((sum[2] + n / 2) / n)};
      ASSERT_EQ(means[l], expected) << "light " << l << ", border left " << border.left;
    }
  }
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

TEST(History, FullItKeepsTheNewestInOrder) {
  CHistory history;
  auto colour = [](int i) {
    return _Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0};
  };
  for (int i = 0; i < 3000; i++) {
    history.Push(i * 10, {colour(i), colour(i + 1)});
    if (i == 700)
      history.Prune(i * 10, 2000);  // down to the last 201, then growing again
  }
  ASSERT_EQ(history.Size(), CHistory::kMaxFrames);
  const int now = 2999 * 10;
  for (int age : {0, 10, 15, 5000, 10230}) {
    const std::vector<_Rgb>* then = history.Find(age, now);
    ASSERT_NE(then, nullptr) << age;
    EXPECT_EQ((*then)[1], colour((now - age) / 10 + 1)) << age;
  }
  EXPECT_EQ(history.Find(10240, now), nullptr);  // older than the oldest kept
  _Rgb c;
  EXPECT_FALSE(history.Pick(2, 0, now, c));  // a light the frames don't have
}

// Lines of one cause: the first goes out, the rest of its minute are counted and told
// once the minute is over; another cause is not held up by it.
TEST(Repeats, TheFirstOfACauseAndACountOnceAMinute) {
  CRepeats repeats;
  const int64_t minute = CRepeats::kWindowUs;
  std::vector<std::string> lines;
  EXPECT_TRUE(repeats.Take("busy", "a: busy", 0));
  EXPECT_FALSE(repeats.Take("busy", "b: busy", 10));
  EXPECT_TRUE(repeats.Take("other", "x: other", 20));
  EXPECT_FALSE(repeats.Take("busy", "c: busy", minute - 1));
  EXPECT_EQ(repeats.Due(minute - 1, lines), minute);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(repeats.Due(minute, lines), minute + 20);
  EXPECT_EQ(lines, std::vector<std::string>{"2 more lines like this in the last minute, the last: "
                                            "c: busy"});
  lines.clear();
  EXPECT_EQ(repeats.Due(minute + 20, lines), -1);  // "other" had no repeat: nothing to tell
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(repeats.Take("busy", "d: busy", minute + 30));
}

TEST(Repeats, AFloodOfCausesSharesOneCount) {
  CRepeats repeats;
  for (size_t i = 0; i < CRepeats::kMaxCauses; i++)
    ASSERT_TRUE(repeats.Take("cause " + std::to_string(i), "line", 0));
  EXPECT_TRUE(repeats.Take("one more", "first beyond", 1));
  for (int i = 0; i < 1000; i++)
    EXPECT_FALSE(repeats.Take("more " + std::to_string(i), "line " + std::to_string(i), 2));
  std::vector<std::string> lines;
  repeats.Due(CRepeats::kWindowUs + 1, lines);
  EXPECT_EQ(lines, std::vector<std::string>{"1000 more lines like this in the last minute, the "
                                            "last: line 999"});
}

}  // namespace
