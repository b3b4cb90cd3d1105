// The web view's pieces that need no HTTP: its JSON, the frame streams' records, the
// streams' pacing and bounds, the frame rates, and where the web view listens (the http
// line, --http).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "args.h"
#include "config.h"
#include "control.h"
#include "event-streams.h"
#include "json.h"
#include "rates.h"
#include "state-json.h"

using protocol::_Rgb;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

std::string Json(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(Json, StringsFromOutsideAreEscapedAndKeptValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"sending to 192.168.1.50:21324", "\"sending to 192.168.1.50:21324\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"a\nb\tc\x01\x7f", "\"a\\u000ab\\u0009c\\u0001\\u007f\""},
      {"<script>", "\"\\u003cscript>\""},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9c\x93 \xf0\x9f\x98\x80",
       "\"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
      {"\x80", "\"\\ufffd\""},                                   // a lone continuation byte
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                        // cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Json(c.first), c.second) << c.first;
}

TEST(Json, NumbersAsTheyAreWritten) {
  const std::pair<int, const char*> fractions[] = {
      {0, "0"}, {1000000, "1"}, {250000, "0.25"}, {1, "0.000001"}, {111111, "0.111111"}};
  for (const auto& f : fractions) {
    std::string out;
    AppendJsonMillionths(out, f.first);
    EXPECT_EQ(out, f.second);
  }
  const std::pair<double, const char*> rates[] = {{25.04, "25.0"}, {24.96, "25.0"},
                                                  {0, "0.0"},      {99.95, "100.0"},
                                                  {-3, "0.0"},     {std::nan(""), "0.0"}};
  for (const auto& r : rates) {
    std::string out;
    AppendJsonTenths(out, r.first);
    EXPECT_EQ(out, r.second) << r.first;
  }
}

TEST(StateJson, TheServerItsClientsDevicesAndLights) {
  _Status s;
  s.address = "127.0.0.1:24817";
  s.rate = 25;
  _ClientStatus driver;
  driver.serial = 7;
  driver.address = "192.168.1.9:50000";
  driver.priority = 100;
  driver.driving = true;
  driver.frames = 50;
  s.clients.push_back(driver);
  _DeviceStatus d;
  d.name = "tv";
  d.type = "wled";
  d.target = "tv.lan";
  d.state = "tv.lan: \"no such host\"; trying again every second";
  d.failing = true;
  d.lastError = d.state;
  d.enabled = false;
  d.network = true;
  d.framesSent = 10;
  d.sendErrors = 1;
  d.reconnects = 2;
  s.devices.push_back(d);
  d.name = "strip";
  d.network = false;  // a serial port: no counters to show
  s.devices.push_back(d);
  s.colours = {_Rgb{255, 0, 16}};
  CRates rates;
  rates.Look(0, 0, s.clients);
  s.clients[0].frames = 75;
  rates.Look(1000000, 25, s.clients);
  std::vector<protocol::_Light> lights(2);
  lights[0].name = "left";
  lights[0].region = {0, 0, 250000, 1000000};
  lights[1].name = "right";
  lights[1].region = {750000, 1, 1000000, 1000000};

  // The control core's state, then the web view's part and the lights.
  std::string control = ControlJson(s);
  ASSERT_EQ(control.back(), '}');
  control.pop_back();
  EXPECT_EQ(StateJson(s, rates, 2, &lights, true, 3),
            control +
                ",\"web\":{\"fps\":25.0,\"streams\":2,\"token\":true,\"lightList\":3,"
                "\"clientFps\":[25.0]},"
                "\"lights\":[{\"name\":\"left\",\"region\":[0,0,0.25,1],\"colour\":[255,0,16]},"
                "{\"name\":\"right\",\"region\":[0.75,0.000001,1,1],\"colour\":null}]}");
  EXPECT_THAT(control, HasSubstr("\"sendErrors\":1,\"reconnects\":2"));
  // The stream's status leaves the lights out: its lightList says when to fetch them.
  EXPECT_THAT(StateJson(s, rates, 2, nullptr), testing::Not(HasSubstr("\"lights\"")));
}

// A frame stream's record, read back.
struct _Record {
  size_t lights = 0;
  int priority = -1;
  uint32_t ms = 0;
  std::vector<_Rgb> colours;
};

bool ReadRecord(const std::string& bytes, _Record& r) {
  if (bytes.size() < 8)
    return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  r.lights = byte(0) | byte(1) << 8;
  r.priority = byte(2);
  r.ms = byte(4) | byte(5) << 8 | byte(6) << 16 | static_cast<uint32_t>(byte(7)) << 24;
  if (byte(3) != 0 || bytes.size() != 8 + 3 * r.lights)
    return false;
  r.colours.resize(r.lights);
  for (size_t i = 0; i < r.lights; i++)
    r.colours[i] = {byte(8 + 3 * i), byte(9 + 3 * i), byte(10 + 3 * i)};
  return true;
}

TEST(FrameRecord, AHeadOfEightBytesThenThreeALight) {
  std::vector<_Rgb> colours(300);
  for (size_t i = 0; i < colours.size(); i++)
    colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i % 256), 10};
  _Frame f;
  f.seconds = 16777.217;  // past 2^24 ms: every byte of the time is used
  f.priority = 255;
  f.colours = colours;
  std::string out = "x";
  AppendFrameRecord(out, f);
  ASSERT_EQ(out.size(), 1 + 8 + 900u);
  EXPECT_EQ(out.substr(1, 8), std::string("\x2c\x01\xff\x00\x01\x00\x00\x01", 8));
  _Record r;
  ASSERT_TRUE(ReadRecord(out.substr(1), r));
  EXPECT_EQ(r.ms, 16777217u);
  EXPECT_EQ(r.colours, colours);
}

// Streams at a clock of our own, frames handed over as the web output does.
class Streams : public testing::Test {
 protected:
  void Frame(int64_t nowUs, uint8_t red) {
    m_colours.assign(3, _Rgb{red, 2, 3});
    _Frame f;
    f.nowUs = nowUs;
    f.seconds = nowUs / 1e6;
    f.priority = 128;
    f.colours = m_colours;
    m_streams.SetFrame(f);
    m_colours.assign(3, _Rgb{0, 0, 0});  // the frame's storage is not the stream's to keep
  }
  // The next whole event of an event stream, taken `max` bytes at a time; empty when
  // none is due.
  std::string Event(int id, int64_t nowUs, size_t max = 4096) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const size_t n = m_streams.Take(id, nowUs, buffer, max);
      if (n == 0)
        return text;
      text.append(buffer, n);
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
        return text;
    }
  }
  // The next whole record of a frame stream, the same way; false when none is due.
  bool Record(int id, int64_t nowUs, _Record& r, size_t max = 4096) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const size_t n = m_streams.Take(id, nowUs, buffer, max);
      if (n == 0)
        return false;
      bytes.append(buffer, n);
      if (bytes.size() >= 8 && ReadRecord(bytes, r))
        return true;
    }
  }

  CEventStreams m_streams;
  std::vector<_Rgb> m_colours;
};

TEST_F(Streams, EventsCarryTheStatusAndFramesTheNewestFrameAtMost25ASecond) {
  m_streams.SetStatus("{\"s\":1}");
  const int events = m_streams.Open(0, CEventStreams::kEvents);
  const int frames = m_streams.Open(0, CEventStreams::kFrames);
  ASSERT_GE(events, 0);
  ASSERT_GE(frames, 0);
  EXPECT_EQ(Event(events, 0), "event: status\ndata: {\"s\":1}\n\n");
  EXPECT_EQ(Event(events, 0), "");
  EXPECT_TRUE(m_streams.Waiting(events));
  _Record r;
  EXPECT_FALSE(Record(frames, 0, r));  // no status in a frame stream, and no frame yet

  // 100 frames a second for a second, the streams taking whatever is due every 5 ms.
  int taken = 0;
  for (int64_t t = 0; t < 1000000; t += 5000) {
    if (t % 10000 == 0)
      Frame(t, static_cast<uint8_t>(t / 10000));
    std::vector<int> due;
    m_streams.Wake(t, due);
    EXPECT_EQ(Event(events, t), "") << t;  // frames never go to an event stream
    if (Record(frames, t, r)) {
      taken++;
      // Always the newest frame, never one it skipped over.
      EXPECT_EQ(r.colours, std::vector<_Rgb>(3, _Rgb{static_cast<uint8_t>(t / 10000), 2, 3})) << t;
      EXPECT_EQ(r.ms, static_cast<uint32_t>(t / 10000 * 10));
      EXPECT_EQ(r.priority, 128);
    }
  }
  EXPECT_GE(taken, 24);
  EXPECT_LE(taken, 25);
  EXPECT_EQ(r.ms, 960u);
  // The newest frame is not lost when no other follows it: it goes once it is due.
  std::vector<int> due;
  EXPECT_EQ(m_streams.Wake(990000, due), 1000000);
  ASSERT_TRUE(Record(frames, 1000000, r));
  EXPECT_EQ(r.ms, 990u);
  EXPECT_THAT(Event(events, 1000000), StartsWith("event: status"));  // the second's status
}

TEST_F(Streams, AStreamThatTakesNothingHoldsOneEventAtMost) {
  const int id = m_streams.Open(0, CEventStreams::kFrames);
  for (int i = 0; i < 10000; i++)
    Frame(i, static_cast<uint8_t>(i % 200));
  // Taken a few bytes at a time, the one record comes whole: the newest.
  _Record r;
  ASSERT_TRUE(Record(id, 100000, r, 7));
  EXPECT_EQ(r.colours, std::vector<_Rgb>(3, _Rgb{199, 2, 3}));
  EXPECT_FALSE(Record(id, 100000, r));
}

TEST_F(Streams, SixteenOfEachKindAtMostAndAClosedOneMakesRoom) {
  std::vector<int> ids;
  for (int i = 0; i < CEventStreams::kMax; i++)
    ids.push_back(m_streams.Open(0, CEventStreams::kEvents));
  EXPECT_THAT(ids, testing::Each(testing::Ge(0)));
  EXPECT_EQ(m_streams.Open(0, CEventStreams::kEvents), -1);
  EXPECT_EQ(m_streams.Count(CEventStreams::kEvents), 16);
  const int frames = m_streams.Open(0, CEventStreams::kFrames);
  EXPECT_GE(frames, 0);
  EXPECT_EQ(m_streams.Count(), 17);
  m_streams.Close(ids[5]);
  EXPECT_EQ(m_streams.Open(0, CEventStreams::kEvents), ids[5]);
}

TEST_F(Streams, WakeHandsBackWaitingStreamsWhenSomethingIsDue) {
  m_streams.SetStatus("{}");
  const int events = m_streams.Open(0, CEventStreams::kEvents);
  const int frames = m_streams.Open(0, CEventStreams::kFrames);
  Event(events, 0);
  ASSERT_EQ(Event(events, 0), "");
  _Record r;
  ASSERT_FALSE(Record(frames, 0, r));
  std::vector<int> due;
  EXPECT_EQ(m_streams.Wake(10000, due), CEventStreams::kStatusGapUs);  // the next status
  EXPECT_TRUE(due.empty());
  Frame(10000, 1);
  EXPECT_EQ(m_streams.Wake(10000, due), CEventStreams::kStatusGapUs);
  EXPECT_EQ(due, std::vector<int>{frames});
  EXPECT_FALSE(m_streams.Waiting(frames));
  EXPECT_TRUE(m_streams.Waiting(events));
  EXPECT_TRUE(Record(frames, 10000, r));
  Frame(20000, 2);
  EXPECT_FALSE(Record(frames, 20000, r));  // 40 ms after the last
  due.clear();
  EXPECT_EQ(m_streams.Wake(20000, due), 50000);
  EXPECT_EQ(m_streams.Wake(50000, due), CEventStreams::kStatusGapUs);
  EXPECT_EQ(due, std::vector<int>{frames});
}

TEST_F(Streams, AStatusAfterAChangeIsDueATenthOfASecondAfterTheLast) {
  m_streams.SetStatus("{\"b\":1}");
  const int id = m_streams.Open(0, CEventStreams::kEvents);
  Event(id, 0);
  ASSERT_EQ(Event(id, 0), "");
  std::vector<int> due;
  m_streams.SetStatus("{\"b\":1}");  // the look of every second waits for its second
  EXPECT_EQ(m_streams.Wake(30000, due), CEventStreams::kStatusGapUs);
  m_streams.SetStatus("{\"b\":2}", true);
  EXPECT_EQ(m_streams.Wake(30000, due), CEventStreams::kChangeGapUs);
  EXPECT_EQ(Event(id, 60000), "");
  EXPECT_EQ(m_streams.Wake(CEventStreams::kChangeGapUs, due), -1);
  EXPECT_EQ(due, std::vector<int>{id});
  EXPECT_EQ(Event(id, CEventStreams::kChangeGapUs), "event: status\ndata: {\"b\":2}\n\n");
  // Had once, the change is not sent again before the next second's.
  EXPECT_EQ(Event(id, 2 * CEventStreams::kChangeGapUs), "");
  due.clear();
  EXPECT_EQ(m_streams.Wake(2 * CEventStreams::kChangeGapUs, due),
            CEventStreams::kChangeGapUs + CEventStreams::kStatusGapUs);
}

TEST_F(Streams, AFrameFromBeforeAnyoneWatchedIsNotShown) {
  const int first = m_streams.Open(0, CEventStreams::kFrames);
  Frame(0, 9);
  m_streams.Close(first);
  const int alone = m_streams.Open(5000000, CEventStreams::kFrames);
  _Record r;
  EXPECT_FALSE(Record(alone, 5000000, r));
  // A frame that came while a stream was open is the current one for a second stream.
  Frame(5000000, 10);
  const int second = m_streams.Open(5000000, CEventStreams::kFrames);
  ASSERT_TRUE(Record(second, 5000000, r));
  EXPECT_EQ(r.colours[0], (_Rgb{10, 2, 3}));
}

TEST(Rates, FramesPerSecondOverTheLastLook) {
  CRates rates;
  std::vector<_ClientStatus> clients(2);
  clients[0].serial = 1;
  clients[1].serial = 2;
  EXPECT_TRUE(rates.Due(0));
  rates.Look(0, 100, clients);
  EXPECT_FALSE(rates.Due(999999));
  EXPECT_EQ(rates.Next(), 1000000);
  clients[0].frames = 50;
  clients[1].frames = 10;
  rates.Look(2000000, 150, clients);  // two seconds later
  EXPECT_DOUBLE_EQ(rates.Output(), 25);
  EXPECT_DOUBLE_EQ(rates.Client(1), 25);
  EXPECT_DOUBLE_EQ(rates.Client(2), 5);
  // One left, one came: the newcomer has a rate from its second look on.
  clients.erase(clients.begin());
  clients.push_back(_ClientStatus());
  clients.back().serial = 3;
  clients.back().frames = 1000;
  rates.Look(3000000, 150, clients);
  EXPECT_DOUBLE_EQ(rates.Output(), 0);
  EXPECT_EQ(rates.Client(1), 0);
  EXPECT_EQ(rates.Client(3), 0);
}

TEST(WebAddress, TheHttpLineAndTheCommandLine) {
  const std::pair<const char*, std::pair<const char*, int>> good[] = {
      {"http 127.0.0.1:8080", {"127.0.0.1", 8080}},
      {"http [::]:0", {"::", 0}},
      {"http localhost:80", {"localhost", 80}}};
  for (const auto& g : good) {
    _Config c;
    std::string error;
    ASSERT_TRUE(ParseConfig(std::string("light a 0 0 1 1\n") + g.first + "\n", "f", c, error))
        << error;
    EXPECT_EQ(c.httpHost, g.second.first);
    EXPECT_EQ(c.httpPort, g.second.second);
  }
  for (const char* bad : {"http", "http 8080", "http 1.2.3.4:70000", "http a:1 b:2", "http :80"}) {
    _Config c;
    std::string error;
    EXPECT_FALSE(ParseConfig(std::string("light a 0 0 1 1\n") + bad + "\n", "f", c, error)) << bad;
    EXPECT_THAT(error, HasSubstr("f:2: http is \"http ADDRESS:PORT\"")) << bad;
  }
  _Config none;
  std::string error;
  ASSERT_TRUE(ParseConfig("light a 0 0 1 1\n", "f", none, error));
  EXPECT_EQ(none.httpPort, -1);

  _Args args;
  const char* argv[] = {"halovaned", "--http", "[::1]:8080"};
  ASSERT_TRUE(ParseArgs(3, const_cast<char**>(argv), args, error)) << error;
  EXPECT_EQ(args.httpHost, "::1");
  EXPECT_EQ(args.httpPort, 8080);
  for (const char* bad : {"", "8080", "host:x"}) {
    _Args a;
    const char* argv2[] = {"halovaned", "--http", bad};
    EXPECT_FALSE(ParseArgs(3, const_cast<char**>(argv2), a, error)) << bad;
    EXPECT_EQ(error, "--http \"" + std::string(bad) + "\": expected ADDRESS:PORT, PORT 0 to 65535");
  }
}

}  // namespace
