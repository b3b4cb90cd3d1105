// A Hue device end to end: the real server and halovanectl, a stand-in bridge over HTTPS
// and openssl's s_server as the stream's peer. Pairing before and after the link button,
// the keys file, the areas listed, the stream's messages byte-checked for a table of
// layouts, the area given back on a power off and on a clean stop, an area another
// application streams, a wrong key, a changed certificate, the bridge gone and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "fixture.h"
#include "hue-peers.h"
#include "json-value.h"
#include "peers.h"
#include "protocol.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const int kBoundMs = 30000;  // generous: the cross build runs the server under an emulator

// Four lights, one in the middle of each edge.
const char* const kEdges =
    "light left 0 0.25 0.1 0.75\nlight right 0.9 0.25 1 0.75\n"
    "light top 0.25 0 0.75 0.1\nlight bottom 0.25 0.9 0.75 1\n";

struct _Run {
  int status = -1;
  std::string out, err;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

class HueTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!m_bridge.Start(why))
      GTEST_SKIP() << why;
    m_bridge.SetAreas("[" + AreaJson(kAreaId, "TV area", {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}) + "]");
  }

  std::string Bridge() const { return "127.0.0.1:" + std::to_string(m_bridge.Port()); }
  std::string KeysPath() const { return m_dir.File("hue-bridges"); }

  // The keys file as pairing leaves it, for the certificate `name`.
  void Paired(const std::string& name = "bridge") {
    std::string why;
    ASSERT_TRUE(MakeCertificate(m_dir, name, why)) << why;
    WriteFile(KeysPath(), "{\"bridges\":[{\"bridge\":\"" + Bridge() + "\",\"applicationKey\":\"" +
                              kAppKey + "\",\"clientKey\":\"" + kClientKey +
                              "\",\"applicationId\":\"" + kAppId + "\",\"certificate\":\"" +
                              m_bridge.Fingerprint(name) + "\"}]}\n");
  }

  bool StartStream(const std::string& key = kClientKey) {
    std::string why;
    const bool started = m_stream.Start(kAppId, key, why, m_streamPort);
    m_streamPort = m_stream.Port();
    EXPECT_TRUE(started) << why;
    return started;
  }

  // The server with `lights` and a hue device of `keys` on the bridge and the stream.
  bool StartServer(const std::string& lights, const std::string& keys = "area=TV_area",
                   const std::string& more = "") {
    const std::string device = "device lamps hue " + Bridge() + " " + keys +
                               " stream-port=" + std::to_string(m_streamPort) + "\n";
    return m_server.Start(lights + more + (keys.empty() ? "" : device),
                          {"--state", m_dir.File("state")});
  }

  _Run Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-s", "127.0.0.1:" + std::to_string(m_server.Port())};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess ctl;
    _Run run;
    if (ctl.Start(TargetCommand(CTL_BIN, argv)) && ctl.WaitExit(60000)) {
      run.status = ctl.ExitStatus();
      run.out = ctl.Stdout();
      run.err = ctl.Stderr();
    }
    return run;
  }

  // The device as halovanectl --json status gives it.
  CJsonValue Device() {
    CJsonValue state, none;
    std::string error;
    const _Run run = Ctl({"--json", "status"});
    if (!CJsonValue::Parse(run.out, state, error))
      return none;
    const CJsonValue* devices = state.Find("devices");
    return devices && devices->IsArray() && !devices->Items().empty() ? devices->Items()[0] : none;
  }

  std::string Text(const CJsonValue& v, const char* key) {
    const CJsonValue* f = v.Find(key);
    return f && f->IsString() ? f->String() : "";
  }

  // Waits until the device's state holds `text`; the state then.
  bool WaitForState(const std::string& text, int timeoutMs = kBoundMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      m_state = Text(Device(), "state");
      if (m_state.find(text) != std::string::npos)
        return true;
      if (Clock::now() >= deadline)
        return false;
      usleep(100000);
    }
  }

  const std::string& Log() { return m_server.Process().Stderr(); }

  // Frames of `colours` from a new client, until `count` messages of `channels` came.
  bool Drive(const Colours& colours, size_t channels, size_t count) {
    m_client.reset(new CFrameClient);
    if (!m_client->Connect(m_server.Port(), colours.size()))
      return false;
    const size_t size = kMessageHeader + 7 * channels;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (m_stream.Messages(size).size() < count && Clock::now() < deadline) {
      m_client->Send(colours);
      usleep(20000);
    }
    return m_stream.Messages(size).size() >= count;
  }

  static const size_t kMessageHeader = 52;

  CTempDir m_dir;
  CBridgePeer m_bridge{m_dir};
  CStreamPeer m_stream;
  int m_streamPort = 0;
  CServerProcess m_server;
  std::unique_ptr<CFrameClient> m_client;
  std::string m_state;
};

TEST_F(HueTest, PairingBeforeAndAfterTheLinkButton) {
  ASSERT_TRUE(StartServer(kEdges, ""));
  // Not paired: nothing to list.
  const _Run before = Ctl({"hue", "areas", Bridge()});
  EXPECT_EQ(before.status, 1);
  EXPECT_THAT(before.err, HasSubstr("not paired with the bridge " + Bridge()));

  CChildProcess pair;
  ASSERT_TRUE(pair.Start(TargetCommand(
      CTL_BIN, {"-s", "127.0.0.1:" + std::to_string(m_server.Port()), "hue", "pair", Bridge()})));
  ASSERT_TRUE(pair.WaitForOutput("press the link button on the bridge", kBoundMs)) << pair.Stderr();
  m_bridge.PressButton();
  ASSERT_TRUE(pair.WaitExit(60000));
  EXPECT_EQ(pair.ExitStatus(), 0) << pair.Stderr();
  EXPECT_THAT(pair.Stdout(), HasSubstr("paired with " + Bridge()));
  EXPECT_THAT(pair.Stdout(), HasSubstr("TV area (screen), id " + std::string(kAreaId)));
  EXPECT_THAT(pair.Stdout(), HasSubstr("channel 0 at x -1.00 y 0.00 z 0.00"));
  EXPECT_THAT(pair.Stdout(), HasSubstr("device hue hue " + Bridge() + " area=TV_area"));
  // The bridge was asked again while it said 101, as a HueStream client names itself.
  EXPECT_GE(Count(ReadFile(m_dir.File("requests.jsonl")), "\"POST\", \"path\": \"/api\""), 2u);
  EXPECT_THAT(ReadFile(m_dir.File("requests.jsonl")), HasSubstr("halovane#"));

  struct stat status;
  ASSERT_EQ(stat(KeysPath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string keys = ReadFile(KeysPath());
  for (const std::string& part : {std::string(kAppKey), std::string(kClientKey),
                                  std::string(kAppId), m_bridge.Fingerprint(), Bridge()})
    EXPECT_THAT(keys, HasSubstr(part));
  // The keys never leave the server: not in its log, not in its state.
  const _Run state = Ctl({"--json", "status"});
  for (const char* secret : {kAppKey, kClientKey}) {
    EXPECT_THAT(Log(), Not(HasSubstr(secret)));
    EXPECT_THAT(state.out, Not(HasSubstr(secret)));
  }

  const _Run areas = Ctl({"hue", "areas", Bridge()});
  EXPECT_EQ(areas.status, 0) << areas.err;
  EXPECT_THAT(areas.out, HasSubstr("TV area (screen)"));
  EXPECT_THAT(areas.out, HasSubstr("channel 2 at x 0.00 y 0.00 z 1.00"));
  EXPECT_THAT(ReadFile(m_dir.File("requests.jsonl")), HasSubstr(kAppKey));
}

TEST_F(HueTest, TheDeviceLinesOfSeveralAreasAreLinesOfTheFile) {
  Paired();
  const std::string other = "0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e";
  m_bridge.SetAreas("[" + AreaJson(kAreaId, "TV area", {{-1, 0}}) + "," +
                    AreaJson(other, "Sofa #2", {{1, 0}}) + "]");
  ASSERT_TRUE(StartServer(kEdges, ""));
  const _Run areas = Ctl({"hue", "areas", Bridge()});
  ASSERT_EQ(areas.status, 0) << areas.err;
  // Each named for its area; a '#' would start a comment, so that one goes by its id.
  EXPECT_THAT(areas.out, HasSubstr("device hue-tv_area hue " + Bridge() + " area=TV_area\n"));
  EXPECT_THAT(areas.out,
              HasSubstr("device hue-0b1c2d3e hue " + Bridge() + " area=" + other + "\n"));
}

// The message a client's colours make, each channel the mean of its lights.
std::string Expected(const std::vector<protocol::_Rgb>& channels) {
  std::string m = std::string("HueStream\x02\x00", 11) + '?' + std::string(4, '\0') + kAreaId;
  for (size_t i = 0; i < channels.size(); i++) {
    m += static_cast<char>(i);
    for (uint8_t v : {channels[i].r, channels[i].g, channels[i].b})
      m += std::string(2, static_cast<char>(v));
  }
  return m;
}

protocol::_Rgb Rgb(int r, int g, int b) {
  protocol::_Rgb c;
  c.r = static_cast<uint8_t>(r);
  c.g = static_cast<uint8_t>(g);
  c.b = static_cast<uint8_t>(b);
  return c;
}

// `count` lights side by side along the top, l0 first.
std::string Row(int count) {
  std::string lights;
  for (int i = 0; i < count; i++)
    lights += "light l" + std::to_string(i) + " " + std::to_string(i / double(count)) + " 0 " +
              std::to_string((i + 1) / double(count)) + " 0.1\n";
  return lights;
}

// Twenty colours: red 0, 10, ... 190 (a mean of 95), green 255 less the red, blue 7.
Colours Ramp() {
  Colours colours;
  for (int i = 0; i < 20; i++)
    colours.push_back({static_cast<uint8_t>(10 * i), static_cast<uint8_t>(255 - 10 * i), 7});
  return colours;
}

// The lights' colours of kEdges, in its order: left, right, top, bottom.
const Colours kEdgeColours = {{10, 20, 30}, {30, 40, 50}, {200, 0, 100}, {255, 128, 1}};

struct _Layout {
  const char* name;
  std::string lights;
  Colours colours;
  const char* keys;
  std::vector<std::pair<double, double>> channels;  // x, z
  std::vector<protocol::_Rgb> shown;                // each channel's colour
};

void PrintTo(const _Layout& layout, std::ostream* os) {
  *os << layout.keys;
}

class HueLayoutTest : public HueTest, public testing::WithParamInterface<_Layout> {};

TEST_P(HueLayoutTest, TheStreamsMessages) {
  const _Layout& c = GetParam();
  m_bridge.SetAreas("[" + AreaJson(kAreaId, "TV area", c.channels) + "]");
  Paired();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(c.lights, c.keys));
  ASSERT_TRUE(Drive(c.colours, c.channels.size(), 3)) << Log();
  EXPECT_TRUE(m_bridge.WaitForRequest("\\\"action\\\":\\\"start\\\"", kBoundMs));
  const std::vector<std::string> messages = m_stream.Messages(kMessageHeader + 7 * c.shown.size());
  std::string last = messages.back();
  last[11] = '?';  // the sequence number: one more each message
  EXPECT_EQ(Hex(last), Hex(Expected(c.shown)));
  EXPECT_EQ(static_cast<uint8_t>(messages[messages.size() - 1][11]),
            static_cast<uint8_t>(messages[messages.size() - 2][11] + 1));
  EXPECT_TRUE(WaitForState("streaming area TV area (" + std::to_string(c.channels.size()) +
                           " channels) to 127.0.0.1:" + std::to_string(m_streamPort)))
      << m_state;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HueLayoutTest,
    testing::Values(
        // Each channel on an edge takes the light there.
        _Layout{"Edges",
                kEdges,
                kEdgeColours,
                "area=TV_area",
                {{-1, 0}, {1, 0}, {0, 1}, {0, -1}},
                {Rgb(10, 20, 30), Rgb(30, 40, 50), Rgb(200, 0, 100), Rgb(255, 128, 1)}},
        // Lights named for channels, one of them beyond the device's own; the area by its id.
        _Layout{"NamedLights",
                kEdges,
                kEdgeColours,
                "area=5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b lights=left,right "
                "channel-0=left,right channel-1=top",
                {{0, 1}, {-1, 0}},
                {Rgb(20, 30, 40), Rgb(200, 0, 100)}},
        // One channel in the middle: the mean of all, rounded.
        _Layout{"Middle", kEdges, kEdgeColours, "area=tv_AREA", {{0, 0}}, {Rgb(124, 47, 45)}},
        // Calibrated, the lamp's colour: the mean 124 47 45 with red halved, then squared
        // (255 * (62 / 255) ^ 2 = 15, 9, 8); the lights' own would make a red of 26.
        _Layout{"MiddleCalibrated",
                kEdges,
                kEdgeColours,
                "area=TV_area red=0.5 gamma=2 min=4",
                {{0, 0}},
                {Rgb(15, 9, 8)}},
        // Lights in the frame's order, as other devices send straight from the frame: the
        // mean is of the colours the frame brought.
        _Layout{"TwentyInOrder", Row(20), Ramp(), "area=TV_area", {{0, 0}}, {Rgb(95, 160, 7)}}),
    [](const testing::TestParamInfo<_Layout>& info) { return std::string(info.param.name); });

TEST_F(HueTest, TheAreaGoesBackOnPowerOffAndOnACleanStop) {
  Paired();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(kEdges, "area=TV_area when-off=release"));
  ASSERT_EQ(Ctl({"colour", "ff8000"}).status, 0);  // frames at every tick
  ASSERT_TRUE(m_stream.WaitForMessages(kMessageHeader + 4 * 7, 3, kBoundMs)) << Log();
  const std::string stop = "\\\"action\\\":\\\"stop\\\"";
  const size_t stops = Count(ReadFile(m_dir.File("requests.jsonl")), stop);
  // The power off with when-off=release: the lamps go back to the bridge.
  ASSERT_EQ(Ctl({"off"}).status, 0);
  EXPECT_TRUE(m_bridge.WaitForRequest(stop, kBoundMs, stops + 1));
  EXPECT_TRUE(WaitForState("stopped: area TV area given back to the bridge")) << m_state;
  // On again: a stream of its own (s_server takes one session), and a clean stop gives
  // the area back before the server ends.
  m_stream.Stop();
  ASSERT_TRUE(StartStream());
  ASSERT_EQ(Ctl({"on"}).status, 0);
  ASSERT_TRUE(m_stream.WaitForMessages(kMessageHeader + 4 * 7, 3, kBoundMs)) << Log();
  const size_t before = Count(ReadFile(m_dir.File("requests.jsonl")), stop);
  m_server.Process().Signal(SIGTERM);
  ASSERT_TRUE(m_server.Process().WaitExit(kBoundMs));
  EXPECT_EQ(m_server.Process().ExitStatus(), 0);
  EXPECT_EQ(Count(ReadFile(m_dir.File("requests.jsonl")), stop), before + 1);
}

TEST_F(HueTest, TheAreaGoesBackWhenBlankedAndOnAReload) {
  Paired();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(kEdges, "area=TV_area", "blank-after 0.5\n"));
  ASSERT_TRUE(Drive(Pattern(4, 3), 4, 3)) << Log();
  // The client stops: one black message, then the lamps go back.
  const std::string stop = "\\\"action\\\":\\\"stop\\\"";
  EXPECT_TRUE(m_bridge.WaitForRequest(stop, kBoundMs));
  EXPECT_EQ(Hex(m_stream.Messages(kMessageHeader + 4 * 7).back().substr(kMessageHeader)),
            Hex(Expected({Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(0, 0, 0)})
                    .substr(kMessageHeader)));
  // Streaming again, then a reload without the device's line.
  m_stream.Stop();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(Drive(Pattern(4, 5), 4, 3)) << Log();
  WriteFile(m_server.ConfigPath(), kEdges);
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_TRUE(m_bridge.WaitForRequest(stop, kBoundMs, 2));
}

TEST_F(HueTest, AnAreaAnotherApplicationStreams) {
  m_bridge.SetAreas("[" + AreaJson(kAreaId, "TV area", {{-1, 0}}, "another-application") + "]");
  Paired();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(kEdges));
  ASSERT_EQ(Ctl({"colour", "ff8000"}).status, 0);  // frames at every tick
  ASSERT_TRUE(WaitForState("area TV area is streamed by another application")) << m_state;
  EXPECT_THAT(m_state, HasSubstr("trying again every 10 s"));
  EXPECT_TRUE(Device().Find("failing")->Bool());
  // Asked again after 10 s, and not logged again.
  ASSERT_TRUE(m_bridge.WaitForRequest("GET\", \"path\": \"/clip/v2", kBoundMs, 2));
  EXPECT_EQ(Count(Log(), "streamed by another application"), 1u) << Log();
  EXPECT_FALSE(m_bridge.WaitForRequest("\\\"action\\\":\\\"start\\\"", 0));
  // The other one ends: the lamps come here at the next try.
  m_bridge.SetAreas("[" + AreaJson(kAreaId, "TV area", {{-1, 0}}) + "]");
  EXPECT_TRUE(m_stream.WaitForMessages(kMessageHeader + 7, 3, kBoundMs)) << Log();
}

TEST_F(HueTest, AWrongKeyIsAnUnansweredStream) {
  Paired();
  ASSERT_TRUE(StartStream("ffeeddccbbaa99887766554433221100"));
  ASSERT_TRUE(StartServer(kEdges));
  ASSERT_EQ(Ctl({"colour", "ff8000"}).status, 0);
  ASSERT_TRUE(
      WaitForState("no answer from the bridge: the pairing's key is wrong, or the bridge "
                   "is busy or unreachable; trying again in "))
      << m_state;
  EXPECT_TRUE(Device().Find("failing")->Bool());
  // The area it started goes back while it waits.
  EXPECT_TRUE(m_bridge.WaitForRequest("\\\"action\\\":\\\"stop\\\"", kBoundMs));
}

TEST_F(HueTest, AChangedCertificateIsRefused) {
  Paired("other");  // paired with a bridge that showed another certificate
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(kEdges));
  ASSERT_EQ(Ctl({"colour", "ff8000"}).status, 0);
  ASSERT_TRUE(WaitForState("is not the one the bridge showed when it was paired")) << m_state;
  EXPECT_THAT(m_state, HasSubstr("pair again with halovanectl hue pair " + Bridge()));
  const _Run areas = Ctl({"hue", "areas", Bridge()});
  EXPECT_EQ(areas.status, 1);
  EXPECT_THAT(areas.err, HasSubstr("so nothing was sent to it"));
  // Not a request reached the bridge, so its key did not either.
  EXPECT_TRUE(m_bridge.Requests().empty());
}

TEST_F(HueTest, TheBridgeGoneAndBack) {
  Paired();
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(StartServer(kEdges));
  ASSERT_TRUE(Drive(Pattern(4), 4, 3)) << Log();
  m_stream.Stop();
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!Device().Find("failing")->Bool() && Clock::now() < deadline)
    m_client->Send(Pattern(4));
  EXPECT_TRUE(Device().Find("failing")->Bool()) << Text(Device(), "state");
  ASSERT_TRUE(StartStream());
  ASSERT_TRUE(Drive(Pattern(4, 1), 4, 3)) << Log();
  EXPECT_TRUE(WaitForState("streaming area TV area")) << m_state;
  const CJsonValue device = Device();
  EXPECT_EQ(device.Find("reconnects")->Number(), 1);
  EXPECT_THAT(Text(device, "lastError"), Not(HasSubstr("streaming")));
}

}  // namespace
