// The real halovaned with an mqtt line against Debian's mosquitto: MQTT's commands reach
// the lights as the record shows them, the other callers' changes reach MQTT, and the
// lights go on while the broker is away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
    ASSERT_TRUE(m_subscriber.Start(
        m_broker, {"halovane/box/state", "halovane/box/availability", "homeassistant/switch/#"}));
    ASSERT_TRUE(m_server.Start(Config("tv")));
    ASSERT_TRUE(m_server.Process().WaitForOutput("mqtt: connected to ", kWaitMs, true))
        << m_server.Process().Stderr();
  }

  // The lights file with one device, a WLED receiver that nobody listens for here.
  std::string Config(const std::string& device) {
    return std::string(kLights) + "device " + device +
           " wled 127.0.0.1:" + std::to_string(m_nobody.Port()) +
           "\nmqtt 127.0.0.1:" + std::to_string(m_broker.Port()) +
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

  CTempDir m_dir;
  CBroker m_broker{m_dir};
  CSubscriber m_subscriber;
  CServerProcess m_server;
  CReservedPort m_nobody;
};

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
  WriteFile(m_server.ConfigPath(), Config("desk"));
  Ctl({"reload"});
  EXPECT_NE(m_subscriber.WaitFor("0 homeassistant/switch/halovane_box/desk/config {", kWaitMs), "");
  // An empty retained config: Home Assistant removes the switch.
  EXPECT_EQ(m_subscriber.WaitFor("homeassistant/switch/halovane_box/tv/config", kWaitMs),
            "0 homeassistant/switch/halovane_box/tv/config ");
}

TEST_F(MqttServerTest, APasswordFileOthersMayReadKeepsTheServerFromStarting) {
  chmod(m_dir.File("pw").c_str(), 0644);
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), Config("tv"));
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(
      HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(kWaitMs));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr("may be read by anyone"));
}

}  // namespace
