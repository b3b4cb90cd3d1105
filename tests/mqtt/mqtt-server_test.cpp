// The real halovaned with an mqtt line against Debian's mosquitto: MQTT's commands reach
// the lights as the record shows them, the other callers' changes reach MQTT, the lights
// go on while the broker is away, switches of devices gone go too, and a message of
// 200 MiB costs the server nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "broker.h"
#include "fixture.h"

using testing::HasSubstr;

namespace {

const int kWaitMs = 20000;
const char* const kLights = "light a 0 0 0.5 1\nlight b 0.5 0 1 1\n";

class MqttServerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const CBroker::EStart started = m_broker.Start(false, why);
    if (started == CBroker::kUnavailable)
      GTEST_SKIP() << why;
    ASSERT_EQ(started, CBroker::kReady) << why;
    WriteFile(m_dir.File("pw"), std::string(CBroker::kPassword) + "\n");
    chmod(m_dir.File("pw").c_str(), 0600);
    ASSERT_TRUE(
        m_subscriber.Start(m_broker, {"halovane/box/state", "halovane/box/availability",
                                      "halovane/box/device/+/state", "homeassistant/switch/#"}));
    ASSERT_TRUE(m_server.Start(Config({"tv"})));
    ASSERT_TRUE(m_server.Process().WaitForOutput("mqtt: connected to ", kWaitMs, true))
        << m_server.Process().Stderr();
  }

  // The lights file with these devices, WLED receivers that nobody listens for here.
  std::string Config(const std::vector<std::string>& devices) {
    std::string text = kLights;
    for (const std::string& device : devices)
      text += "device " + device + " wled 127.0.0.1:" + std::to_string(m_nobody.Port()) + "\n";
    return text + "mqtt 127.0.0.1:" + std::to_string(m_broker.Port()) +
           " id=box user=" + CBroker::kUser + " password-file=" + m_dir.File("pw") + "\n";
  }

  // halovanectl against the server; its standard output.
  std::string Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-s", "127.0.0.1:" + std::to_string(m_server.Port())};
    all.insert(all.end(), args.begin(), args.end());
    CChildProcess ctl;
    EXPECT_TRUE(ctl.Start(TargetCommand(HALOVANECTL_BIN, all)));
    EXPECT_TRUE(ctl.WaitExit(kWaitMs));
    EXPECT_EQ(ctl.ExitStatus(), 0) << ctl.Stderr();
    return ctl.Stdout();
  }

  // Waits until the record's last frame shows `rgb` on light a.
  bool RecordShows(std::array<int, 3> rgb) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < deadline) {
      const std::vector<_Record> records = m_server.Records();
      if (!records.empty() && records.back().Light("a") == rgb)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Sends `payload` on the light's set topic and waits for the state that must follow.
  bool SetAndExpect(const std::string& payload, const std::string& state) {
    m_subscriber.Mark();
    return Publish(m_broker, "halovane/box/set", payload) &&
           m_subscriber.WaitFor("halovane/box/state " + state, kWaitMs) != "";
  }

  // The seconds from the record's last frame of `from` on light a to its first of `to`
  // after it; -1 when the record has no such pair.
  double Span(std::array<int, 3> from, std::array<int, 3> to) {
    const std::vector<_Record> records = m_server.Records();
    for (size_t i = records.size(); i-- > 0;) {
      if (records[i].Light("a") != from)
        continue;
      for (size_t j = i + 1; j < records.size(); j++)
        if (records[j].Light("a") == to)
          return records[j].t - records[i].t;
      return -1;
    }
    return -1;
  }

  CTempDir m_dir;
  CBroker m_broker{m_dir};
  CSubscriber m_subscriber;
  CServerProcess m_server;
  CReservedPort m_nobody;
};

// The state as Home Assistant's JSON light reads it, with the colour it shows.
std::string State(const char* state, int brightness, const char* rgb, const char* effect) {
  return std::string("{\"state\":\"") + state + "\",\"brightness\":" + std::to_string(brightness) +
         ",\"color_mode\":\"rgb\",\"color\":" + rgb + ",\"effect\":" + effect + "}";
}

const char* const kRed = R"({"r":255,"g":0,"b":0})";
const char* const kGreen = R"({"r":0,"g":255,"b":0})";

struct _SetStep {
  const char* payload;
  std::string state;
  std::array<int, 3> light;  // on light a; -1s: not looked at
};

// What Home Assistant sends, and the state and the lights that must follow each.
TEST_F(MqttServerTest, HomeAssistantsSetPayloadsAndTheStateThatFollows) {
  ASSERT_NE(
      m_subscriber.WaitFor(
          "halovane/box/state " + State("ON", 255, R"({"r":255,"g":255,"b":255})", "\"ambient\""),
          kWaitMs),
      "");
  const _SetStep steps[] = {
      {R"({"state":"ON","color":{"r":255,"g":0,"b":0}})",
       State("ON", 255, kRed, "null"),
       {255, 0, 0}},
      // 1 is the dimmest that is still lit; each comes back as it was set.
      {R"({"state":"ON","brightness":1})", State("ON", 1, kRed, "null"), {3, 0, 0}},
      {R"({"state":"ON","brightness":128})", State("ON", 128, kRed, "null"), {128, 0, 0}},
      {R"({"state":"ON","brightness":200})", State("ON", 200, kRed, "null"), {199, 0, 0}},
      {R"({"state":"ON","brightness":255})", State("ON", 255, kRed, "null"), {255, 0, 0}},
      // An effect, then the picture: the colour last shown goes with them.
      {R"({"state":"ON","effect":"candle"})", State("ON", 255, kRed, "\"candle\""), {-1, -1, -1}},
      {R"({"state":"ON","effect":"ambient"})", State("ON", 255, kRed, "\"ambient\""), {0, 0, 0}},
      {R"({"state":"OFF"})", State("OFF", 255, kRed, "\"ambient\""), {-1, -1, -1}},
      {R"({"state":"ON","color":{"r":0,"g":255,"b":0}})",
       State("ON", 255, kGreen, "null"),
       {0, 255, 0}},
  };
  for (const _SetStep& step : steps) {
    EXPECT_TRUE(SetAndExpect(step.payload, step.state)) << step.payload;
    if (step.light[0] >= 0) {
      EXPECT_TRUE(RecordShows(step.light)) << step.payload;
    }
  }
  // Brightness 0 set elsewhere is dark: OFF, and ON brings back the brightness before.
  m_subscriber.Mark();
  Ctl({"brightness", "0"});
  EXPECT_NE(
      m_subscriber.WaitFor("halovane/box/state " + State("OFF", 255, kGreen, "null"), kWaitMs), "");
  EXPECT_TRUE(RecordShows({0, 0, 0}));
  EXPECT_TRUE(SetAndExpect(R"({"state":"ON"})", State("ON", 255, kGreen, "null")));
  EXPECT_TRUE(RecordShows({0, 255, 0}));
  EXPECT_THAT(Ctl({"--json", "status"}), HasSubstr(R"("brightness":100)"));
}

// A transition is the fade of its change, power off included: 2 s in the record, where
// the lights file's fade is 0.4 s.
TEST_F(MqttServerTest, ATransitionIsTheFadeOfItsChange) {
  ASSERT_TRUE(
      Publish(m_broker, "halovane/box/set", R"({"color":{"r":0,"g":0,"b":255},"transition":0})"));
  ASSERT_TRUE(RecordShows({0, 0, 255}));
  ASSERT_TRUE(
      Publish(m_broker, "halovane/box/set", R"({"color":{"r":255,"g":0,"b":0},"transition":2})"));
  ASSERT_TRUE(RecordShows({255, 0, 0}));
  const double colour = Span({0, 0, 255}, {255, 0, 0});
  ASSERT_TRUE(Publish(m_broker, "halovane/box/set", R"({"state":"OFF","transition":2})"));
  ASSERT_TRUE(RecordShows({0, 0, 0}));
  const double off = Span({255, 0, 0}, {0, 0, 0});
  std::printf("fade of a colour with transition 2: %.2f s; of power off: %.2f s\n", colour, off);
  // From the last frame before the change to the first at its end: two seconds, and at
  // most a few frames more for a slow machine.
  for (double span : {colour, off}) {
    EXPECT_GE(span, 1.95);
    EXPECT_LE(span, 2.5);
  }
}

// Switches and states of a device gone while the server was away are cleared when it
// comes back: Home Assistant forgets the switch.
TEST_F(MqttServerTest, TheSwitchOfADeviceRemovedOverARestartIsCleared) {
  ASSERT_NE(m_subscriber.WaitFor("homeassistant/switch/halovane_box/tv/config {", kWaitMs), "");
  m_server.Process().Signal(SIGTERM);
  ASSERT_TRUE(m_server.Process().WaitExit(kWaitMs));
  m_subscriber.Mark();
  CServerProcess again;
  ASSERT_TRUE(again.Start(Config({"desk"})));
  EXPECT_EQ(m_subscriber.WaitFor("homeassistant/switch/halovane_box/tv/config", kWaitMs),
            "0 homeassistant/switch/halovane_box/tv/config ");
  EXPECT_EQ(m_subscriber.WaitFor("halovane/box/device/tv/state", kWaitMs),
            "0 halovane/box/device/tv/state ");
  // A subscriber that comes now gets the retained desk and nothing of the tv.
  CSubscriber late;
  ASSERT_TRUE(late.Start(m_broker, {"homeassistant/switch/#", "halovane/box/device/+/state"}));
  EXPECT_NE(late.WaitFor("1 homeassistant/switch/halovane_box/desk/config {", kWaitMs), "");
  EXPECT_TRUE(late.Lines("/tv/").empty());
}

// The server's peak memory as the kernel counts it, in kB.
long PeakKb(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// 200 MiB to `set` from any client that may publish: the broker, told the link's
// Maximum Packet Size, never delivers it, and the server stays as it was.
TEST_F(MqttServerTest, A200MiBMessageCostsTheServerNothing) {
  EXPECT_TRUE(SetAndExpect(R"({"state":"ON","brightness":128})",
                           State("ON", 128, R"({"r":255,"g":255,"b":255})", "\"ambient\"")));
  const long before = PeakKb(m_server.Process().Pid());
  ASSERT_GT(before, 0);
  ASSERT_TRUE(Publish(m_broker, "halovane/box/set",
                      "{\"state\":\"" + std::string(200u << 20, 'x') + "\"}"));
  // Taken after it: the one behind it is carried out.
  EXPECT_TRUE(SetAndExpect(R"({"state":"OFF"})",
                           State("OFF", 128, R"({"r":255,"g":255,"b":255})", "\"ambient\"")));
  const long after = PeakKb(m_server.Process().Pid());
  std::printf("server peak memory: %ld kB before the 200 MiB message, %ld kB after\n", before,
              after);
  EXPECT_LT(after - before, 2048);
}

TEST_F(MqttServerTest, SetDrivesTheLightsAndOtherCallersShowOnTheState) {
  Ctl({"colour", "ff8000"});
  ASSERT_TRUE(RecordShows({255, 128, 0}));
  EXPECT_NE(m_subscriber.WaitFor(R"("color":{"r":255,"g":128,"b":0})", kWaitMs), "");

  ASSERT_TRUE(Publish(m_broker, "halovane/box/set", R"({"brightness":128})"));
  EXPECT_TRUE(RecordShows({128, 64, 0}));
  EXPECT_NE(m_subscriber.WaitFor(R"("brightness":128)", kWaitMs), "");

  ASSERT_TRUE(Publish(m_broker, "halovane/box/set", R"({"state":"OFF"})"));
  EXPECT_TRUE(RecordShows({0, 0, 0}));
  EXPECT_NE(m_subscriber.WaitFor(R"("state":"OFF")", kWaitMs), "");

  // A bad payload changes nothing: the lights stay off.
  ASSERT_TRUE(Publish(m_broker, "halovane/box/set", R"({"state":"ON","brightness":999})"));
  ASSERT_TRUE(Publish(m_broker, "halovane/box/set", R"({"color":{"r":0,"g":0,"b":255}})"));
  EXPECT_NE(m_subscriber.WaitFor(R"("b":255)", kWaitMs), "");
  EXPECT_THAT(m_subscriber.Lines("halovane/box/state").back(), HasSubstr(R"("state":"OFF")"));

  m_subscriber.Mark();
  Ctl({"on"});
  EXPECT_TRUE(RecordShows({0, 0, 128}));
  EXPECT_NE(m_subscriber.WaitFor(R"("state":"ON")", kWaitMs), "");
  EXPECT_THAT(Ctl({"--json", "status"}), HasSubstr(R"("mqtt":"connected to 127.0.0.1:)"));
  EXPECT_THAT(Ctl({"status"}), HasSubstr("\nmqtt: connected to 127.0.0.1:"));
}

TEST_F(MqttServerTest, TheLightsGoOnWhileTheBrokerIsAway) {
  Ctl({"colour", "ff8000"});
  ASSERT_TRUE(RecordShows({255, 128, 0}));
  const int port = m_broker.Port();
  m_broker.Stop();
  ASSERT_TRUE(m_server.Process().WaitForOutput("mqtt: not connected: ", kWaitMs, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_THAT(Ctl({"--json", "status"}), HasSubstr(R"("mqtt":"not connected: )"));
  EXPECT_THAT(Ctl({"status"}), HasSubstr("\nmqtt: not connected: "));
  std::string why;
  ASSERT_EQ(m_broker.Start(false, why, port), CBroker::kReady) << why;
  const size_t seen = m_server.Process().Stderr().size();
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (m_server.Process().Stderr().find("mqtt: connected to ", seen) == std::string::npos &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(m_server.Process().Stderr().find("mqtt: connected to ", seen), std::string::npos);

  // Frames went out at the server's rate throughout: no gap in the record that a
  // loop held up by the broker would leave (25 frames a second: 40 ms apart).
  const std::vector<_Record> records = m_server.Records();
  ASSERT_GT(records.size(), 50u);
  double widest = 0;
  for (size_t i = 1; i < records.size(); i++)
    widest = std::max(widest, records[i].t - records[i - 1].t);
  EXPECT_LT(widest, 0.5) << "the longest time without a frame, in seconds";
}

TEST_F(MqttServerTest, AStoppedServerSaysOfflineAndAKilledOneLeavesItAsItsWill) {
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/availability online", kWaitMs), "");
  m_subscriber.Mark();
  m_server.Process().Signal(SIGTERM);
  ASSERT_TRUE(m_server.Process().WaitExit(kWaitMs));
  EXPECT_EQ(m_server.Process().ExitStatus(), 0);
  EXPECT_NE(m_subscriber.WaitFor("halovane/box/availability offline", kWaitMs), "");

  m_subscriber.Mark();
  CServerProcess again;
  ASSERT_TRUE(again.Start(ReadFile(m_server.ConfigPath())));
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/availability online", kWaitMs), "");
  m_subscriber.Mark();
  again.Process().Signal(SIGKILL);
  ASSERT_TRUE(again.Process().WaitExit(kWaitMs));
  EXPECT_NE(m_subscriber.WaitFor("halovane/box/availability offline", kWaitMs), "");
}

TEST_F(MqttServerTest, AReloadAnnouncesNewDevicesAndTakesBackTheOnesGone) {
  ASSERT_NE(m_subscriber.WaitFor("homeassistant/switch/halovane_box/tv/config {", kWaitMs), "");
  m_subscriber.Mark();
  WriteFile(m_server.ConfigPath(), Config({"desk"}));
  Ctl({"reload"});
  EXPECT_NE(m_subscriber.WaitFor("0 homeassistant/switch/halovane_box/desk/config {", kWaitMs), "");
  // An empty retained config: Home Assistant removes the switch.
  EXPECT_EQ(m_subscriber.WaitFor("homeassistant/switch/halovane_box/tv/config", kWaitMs),
            "0 homeassistant/switch/halovane_box/tv/config ");
}

TEST_F(MqttServerTest, APasswordFileOthersMayReadKeepsTheServerFromStarting) {
  chmod(m_dir.File("pw").c_str(), 0644);
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), Config({"tv"}));
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(
      HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(kWaitMs));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr("may be read by anyone"));
}

}  // namespace
