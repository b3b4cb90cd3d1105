// The MQTT output against Debian's mosquitto over loopback, run by the harness as the
// server runs its outputs, with a stand-in for the control core: what a subscriber sees,
// what `set` does, a broker that goes away and comes back, a client killed outright.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "broker.h"
#include "json-value.h"
#include "old-broker.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const int kWaitMs = 20000;
// What the server publishes; not `set`, where the test's own commands go.
const std::vector<std::string> kWatched = {"halovane/box/state", "halovane/box/availability",
                                           "halovane/box/device/+/state", "homeassistant/#"};

class MqttBrokerTest : public testing::Test {
 protected:
  // The broker, then the harness with these mqtt keys, then a subscriber on its topics.
  void Begin(bool tls, const std::string& keys = "") {
    std::string why;
    const CBroker::EStart started = m_broker.Start(tls, why);
    if (started == CBroker::kUnavailable)
      GTEST_SKIP() << why;
    ASSERT_EQ(started, CBroker::kReady) << why;
    ASSERT_TRUE(m_subscriber.Start(m_broker, kWatched));
    StartHarness(keys.empty() ? Login() : keys);
  }

  std::string Login() {
    WriteFile(m_dir.File("pw"), std::string(CBroker::kPassword) + "\n");
    chmod(m_dir.File("pw").c_str(), 0600);
    return " user=" + std::string(CBroker::kUser) + " password-file=" + m_dir.File("pw");
  }

  void StartHarness(const std::string& keys, const std::string& host = "127.0.0.1") {
    WriteFile(m_dir.File("lights.conf"), "light a 0 0 1 1\nmqtt " + host + ":" +
                                             std::to_string(m_broker.Port()) + " id=box" + keys +
                                             "\n");
    ASSERT_TRUE(m_harness.Start(TargetCommand(MQTT_HARNESS, {m_dir.File("lights.conf")})));
  }

  bool Connected() { return m_harness.WaitForOutput("mqtt: connected to ", kWaitMs); }

  // Sends `payload` on the light's set topic, then a good command behind it: once that
  // one is carried out, the first has been dealt with too (one topic keeps its order).
  std::string ExecutedFor(const std::string& payload) {
    const size_t before = m_harness.Stdout().size();
    EXPECT_TRUE(Publish(m_broker, "halovane/box/set", payload));
    EXPECT_TRUE(Publish(m_broker, "halovane/box/set", R"({"effect":"candle"})"));
    const std::string sentinel = "executed effect candle\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_harness.Stdout().find(sentinel, before) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && m_harness.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string out = m_harness.Stdout();
    const size_t end = out.find(sentinel, before);
    EXPECT_NE(end, std::string::npos) << "the command behind it never came";
    return end == std::string::npos ? "" : out.substr(before, end - before);
  }

  static CJsonValue Json(const std::string& line) {
    // "RETAINED TOPIC PAYLOAD"
    const size_t second = line.find(' ', line.find(' ') + 1);
    CJsonValue value;
    std::string error;
    EXPECT_TRUE(second != std::string::npos &&
                CJsonValue::Parse(line.substr(second + 1), value, error))
        << line << ": " << error;
    return value;
  }

  // A member's text or number, "" or -1 when it is missing.
  static std::string Text(const CJsonValue& v, const std::string& key) {
    const CJsonValue* m = v.Find(key);
    return m ? m->String() : "";
  }
  static double Number(const CJsonValue& v, const std::string& key) {
    const CJsonValue* m = v.Find(key);
    return m ? m->Number() : -1;
  }

  CTempDir m_dir;
  CBroker m_broker{m_dir};
  CSubscriber m_subscriber;
  CChildProcess m_harness;
};

TEST_F(MqttBrokerTest, OnConnectItIsOnlineDiscoveredAndSaysItsState) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  EXPECT_THAT(m_harness.Stdout(), HasSubstr("mqtt: connected to 127.0.0.1:"));
  EXPECT_NE(m_subscriber.WaitFor("halovane/box/availability online", kWaitMs), "");

  const std::string light =
      m_subscriber.WaitFor("homeassistant/light/halovane_box/lights/config {", kWaitMs);
  const CJsonValue config = Json(light);
  ASSERT_EQ(config.Type(), CJsonValue::EType::kObject) << light;
  EXPECT_EQ(Text(config, "schema"), "json");
  EXPECT_EQ(Text(config, "command_topic"), "halovane/box/set");
  EXPECT_EQ(Text(config, "state_topic"), "halovane/box/state");
  EXPECT_EQ(Text(config, "availability_topic"), "halovane/box/availability");
  ASSERT_TRUE(config.Find("effect_list"));
  EXPECT_EQ(config.Find("effect_list")->Items().size(), 3u);  // ambient and the core's two
  for (const char* device : {"tv", "desk"}) {
    const std::string sw = m_subscriber.WaitFor(
        "homeassistant/switch/halovane_box/" + std::string(device) + "/config {", kWaitMs);
    EXPECT_EQ(Text(Json(sw), "command_topic"),
              "halovane/box/device/" + std::string(device) + "/set");
    EXPECT_NE(
        m_subscriber.WaitFor("halovane/box/device/" + std::string(device) + "/state ON", kWaitMs),
        "");
  }
  const CJsonValue state = Json(m_subscriber.WaitFor("halovane/box/state {", kWaitMs));
  EXPECT_EQ(Text(state, "state"), "ON");
  EXPECT_EQ(Text(state, "effect"), "ambient");

  // What is published is retained: a subscriber that comes later gets it all at once.
  CSubscriber late;
  ASSERT_TRUE(late.Start(m_broker, kWatched));
  for (const char* topic : {"1 halovane/box/availability online", "1 halovane/box/state {",
                            "1 homeassistant/light/halovane_box/lights/config {",
                            "1 homeassistant/switch/halovane_box/desk/config {"})
    EXPECT_NE(late.WaitFor(topic, kWaitMs), "") << topic;
}

TEST_F(MqttBrokerTest, SetCarriesOutTheCommandsAndTheStateFollows) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/state {", kWaitMs), "");

  m_subscriber.Mark();
  EXPECT_EQ(ExecutedFor(R"({"state":"OFF"})"), "executed off\n");
  EXPECT_NE(m_subscriber.WaitFor(R"("state":"OFF")", kWaitMs), "");

  m_subscriber.Mark();
  EXPECT_EQ(ExecutedFor(R"({"state":"ON","brightness":128,"color":{"r":255,"g":136,"b":0}})"),
            "executed on\nexecuted brightness 50\nexecuted colour ff8800\n");
  // The candle that followed wins; the brightness stays.
  const CJsonValue state = Json(m_subscriber.WaitFor(R"("effect":"candle")", kWaitMs));
  EXPECT_EQ(Text(state, "state"), "ON");
  EXPECT_EQ(Number(state, "brightness"), 128);

  m_subscriber.Mark();
  EXPECT_EQ(ExecutedFor(R"({"effect":"ambient"})"), "executed clear -1\n");

  // A device's switch.
  m_subscriber.Mark();
  EXPECT_TRUE(Publish(m_broker, "halovane/box/device/desk/set", "OFF"));
  EXPECT_TRUE(m_harness.WaitForOutput("executed device desk off\n", kWaitMs));
  EXPECT_NE(m_subscriber.WaitFor("0 halovane/box/device/desk/state OFF", kWaitMs), "");
}

TEST_F(MqttBrokerTest, AChangeFromAnotherCallerIsPublishedAtMostFiveTimesASecond) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/state {", kWaitMs), "");
  m_subscriber.Mark();
  m_harness.Signal(SIGUSR1);  // the colour 00ff00, as halovanectl would set it
  EXPECT_NE(m_subscriber.WaitFor(R"("color":{"r":0,"g":255,"b":0})", kWaitMs), "");

  // Twenty changes 10 ms apart: fewer states, the last one the last colour.
  m_subscriber.Mark();
  const auto start = std::chrono::steady_clock::now();
  m_harness.Signal(SIGUSR2);
  ASSERT_NE(m_subscriber.WaitFor(R"("color":{"r":1,"g":0,"b":0})", kWaitMs), "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t states = m_subscriber.Lines("halovane/box/state").size();
  EXPECT_GE(states, 1u);
  // One at once, then one per 200 ms at most.
  EXPECT_LE(states, 1 + static_cast<size_t>(seconds / 0.2) + 1) << seconds << " s";
  EXPECT_LT(states, 20u);
}

TEST_F(MqttBrokerTest, BadPayloadsChangeNothingAndAreLoggedOncePerCause) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  // The last is larger than the Maximum Packet Size the link asked for: the broker, which
  // speaks MQTT 5, never delivers it.
  const std::string bad[] = {
      "not json",
      "[1,2]",
      R"({"state":"on"})",
      R"({"brightness":999})",
      R"({"brightness":"128"})",
      R"({"color":{"r":1,"g":2}})",
      R"({"effect":"disco"})",
      R"({"state":"ON","brightness":-1})",
      "{\"state\":\"" + std::string(1 << 20, 'x') + "\"}",
      "",
  };
  for (const std::string& payload : bad)
    EXPECT_EQ(ExecutedFor(payload), "") << payload.substr(0, 60);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(ExecutedFor(R"({"effect":"party"})"), "");
  EXPECT_EQ(ExecutedFor(R"({"effect":"disco"})"), "");

  const std::string log = m_harness.Stderr();
  const auto count = [&log](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      n++;
    return n;
  };
  EXPECT_EQ(count("unknown effect"), 1u) << log;
  EXPECT_EQ(count("not JSON"), 1u) << log;  // "not json" and the empty payload
  EXPECT_EQ(count("larger than 16 KiB"), 0u) << log;
  EXPECT_EQ(count("brightness is not"), 1u) << log;

  // A switch takes ON and OFF alone, and only for devices there are.
  EXPECT_TRUE(Publish(m_broker, "halovane/box/device/tv/set", "maybe"));
  EXPECT_TRUE(Publish(m_broker, "halovane/box/device/attic/set", "OFF"));
  EXPECT_EQ(ExecutedFor(R"({"state":"ON"})"), "executed on\n");
}

TEST_F(MqttBrokerTest, HomeAssistantComingOnlineGetsTheDiscoveryAgain) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  ASSERT_NE(m_subscriber.WaitFor("homeassistant/light/halovane_box/lights/config", kWaitMs), "");
  m_subscriber.Mark();
  ASSERT_TRUE(Publish(m_broker, "homeassistant/status", "online"));
  EXPECT_NE(m_subscriber.WaitFor("0 homeassistant/light/halovane_box/lights/config {", kWaitMs),
            "");
  EXPECT_NE(m_subscriber.WaitFor("0 homeassistant/switch/halovane_box/tv/config {", kWaitMs), "");
  EXPECT_NE(m_subscriber.WaitFor("0 halovane/box/state {", kWaitMs), "");
  // A flood of them costs one discovery a second.
  m_subscriber.Mark();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; i++)
    ASSERT_TRUE(Publish(m_broker, "homeassistant/status", "online"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t lights = m_subscriber.Lines("homeassistant/light/halovane_box/lights/config").size();
  EXPECT_GE(lights, 1u);
  EXPECT_LE(lights, 2 + static_cast<size_t>(seconds)) << seconds << " s";
  // Anything else on the status topic is Home Assistant going away: nothing to say.
  m_subscriber.Mark();
  ASSERT_TRUE(Publish(m_broker, "homeassistant/status", "offline"));
  EXPECT_EQ(ExecutedFor(R"({"state":"ON"})"), "executed on\n");
  EXPECT_TRUE(m_subscriber.Lines("/config").empty());
}

TEST_F(MqttBrokerTest, NoPrefixNoDiscovery) {
  Begin(false, Login() + " prefix=");
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/state {", kWaitMs), "");
  ASSERT_TRUE(Publish(m_broker, "homeassistant/status", "online"));
  EXPECT_EQ(ExecutedFor(R"({"state":"ON"})"), "executed on\n");
  EXPECT_TRUE(m_subscriber.Lines("homeassistant/light").empty());
  EXPECT_TRUE(m_subscriber.Lines("homeassistant/switch").empty());
}

TEST_F(MqttBrokerTest, ABrokerThatGoesAwayIsReconnectedAndTheLoopNeverWaits) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  const int port = m_broker.Port();
  m_broker.Stop();
  EXPECT_TRUE(m_harness.WaitForOutput("mqtt: not connected: ", kWaitMs));
  // Down for a few of its attempts.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const size_t before = m_harness.Stdout().size();
  std::string why;
  ASSERT_EQ(m_broker.Start(false, why, port), CBroker::kReady) << why;
  // The attempts wait 1, 2 and 4 s: back within the next.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (m_harness.Stdout().find("mqtt: connected to ", before) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(m_harness.Stdout().find("mqtt: connected to ", before), std::string::npos)
      << m_harness.Stdout();
  CSubscriber again;
  ASSERT_TRUE(again.Start(m_broker, kWatched));
  EXPECT_NE(again.WaitFor("halovane/box/availability online", kWaitMs), "");
  EXPECT_NE(again.WaitFor("halovane/box/state {", kWaitMs), "");

  m_harness.Signal(SIGTERM);
  ASSERT_TRUE(m_harness.WaitExit(kWaitMs));
  EXPECT_EQ(m_harness.ExitStatus(), 0);
  // The loop went on turning while the broker was away: never a second without.
  const std::string& out = m_harness.Stdout();
  const size_t at = out.find("longest turn ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::atoi(out.c_str() + at + 13), 1000) << out.substr(at);
  // A clean stop says offline itself.
  EXPECT_NE(again.WaitFor("halovane/box/availability offline", kWaitMs), "");
}

TEST_F(MqttBrokerTest, AKilledClientLeavesOfflineBehind) {
  Begin(false);
  ASSERT_TRUE(Connected()) << m_harness.Stderr();
  ASSERT_NE(m_subscriber.WaitFor("halovane/box/availability online", kWaitMs), "");
  m_subscriber.Mark();
  m_harness.Signal(SIGKILL);
  ASSERT_TRUE(m_harness.WaitExit(kWaitMs));
  EXPECT_NE(m_subscriber.WaitFor("halovane/box/availability offline", kWaitMs), "");
  CSubscriber late;
  ASSERT_TRUE(late.Start(m_broker, {"halovane/box/availability"}));
  EXPECT_NE(late.WaitFor("1 halovane/box/availability offline", kWaitMs), "");
}

TEST_F(MqttBrokerTest, AWrongPasswordIsSaidInTheState) {
  std::string why;
  const CBroker::EStart started = m_broker.Start(false, why);
  if (started == CBroker::kUnavailable)
    GTEST_SKIP() << why;
  ASSERT_EQ(started, CBroker::kReady) << why;
  WriteFile(m_dir.File("wrong"), "not-the-password\n");
  chmod(m_dir.File("wrong").c_str(), 0600);
  StartHarness(" user=hal password-file=" + m_dir.File("wrong"));
  EXPECT_TRUE(m_harness.WaitForOutput("mqtt: not connected: refused: ", kWaitMs))
      << m_harness.Stdout();
  // A password file that anyone may read is refused before anything is sent.
  chmod(m_dir.File("wrong").c_str(), 0644);
  CChildProcess open;
  ASSERT_TRUE(open.Start(TargetCommand(MQTT_HARNESS, {m_dir.File("lights.conf")})));
  ASSERT_TRUE(open.WaitExit(kWaitMs));
  EXPECT_EQ(open.ExitStatus(), 1);
  EXPECT_THAT(open.Stderr(), HasSubstr("may be read by anyone"));
}

// A broker of MQTT 3.1.1 refuses MQTT 5: the link speaks 3.1.1 to it at once, and drops a
// message larger than 16 KiB with a line of the log, which such a broker does deliver.
TEST_F(MqttBrokerTest, WithA311BrokerItSpeaks311AndDropsWhatIsTooLarge) {
  COldBroker old;
  ASSERT_TRUE(
      old.Start({{"halovane/box/set", "{\"state\":\"" + std::string(64 * 1024, 'x') + "\"}"},
                 {"halovane/box/set", R"({"state":"OFF"})"}}));
  WriteFile(m_dir.File("lights.conf"),
            "light a 0 0 1 1\nmqtt 127.0.0.1:" + std::to_string(old.Port()) + " id=box\n");
  ASSERT_TRUE(m_harness.Start(TargetCommand(MQTT_HARNESS, {m_dir.File("lights.conf")})));
  EXPECT_TRUE(m_harness.WaitForOutput("executed off\n", kWaitMs)) << m_harness.Stderr();
  EXPECT_THAT(
      m_harness.Stdout(),
      HasSubstr("mqtt: connected to 127.0.0.1:" + std::to_string(old.Port()) + " (MQTT 3.1.1)"));
  EXPECT_EQ(old.Levels(), std::vector<int>({5, 4}));
  EXPECT_THAT(m_harness.Stderr(),
              HasSubstr("halovane/box/set: payload larger than 16 KiB (65548 bytes)"));
  EXPECT_THAT(m_harness.Stdout(), Not(HasSubstr("executed on")));
}

#if MQTT_TLS
TEST_F(MqttBrokerTest, OverTlsWithTheBrokersCa) {
  Begin(true, " tls-ca=" + m_broker.CaFile());
  // The certificate names localhost: a harness that asked for 127.0.0.1 by name also
  // matches its address, so take the name the certificate was made for.
  ASSERT_TRUE(Connected()) << m_harness.Stdout() << m_harness.Stderr();
  EXPECT_NE(m_subscriber.WaitFor("halovane/box/availability online", kWaitMs), "");
  EXPECT_EQ(ExecutedFor(R"({"state":"OFF"})"), "executed off\n");
  EXPECT_NE(m_subscriber.WaitFor(R"("state":"OFF")", kWaitMs), "");
}

TEST_F(MqttBrokerTest, OverTlsACertificateFromAnotherCaIsRefused) {
  std::string why;
  const CBroker::EStart started = m_broker.Start(true, why);
  if (started == CBroker::kUnavailable)
    GTEST_SKIP() << why;
  ASSERT_EQ(started, CBroker::kReady) << why;
  CTempDir other;
  CBroker stranger(other);
  ASSERT_EQ(stranger.Start(true, why), CBroker::kReady) << why;
  stranger.Stop();
  StartHarness(" tls-ca=" + stranger.CaFile(), "localhost");
  EXPECT_TRUE(m_harness.WaitForOutput("mqtt: not connected: ", kWaitMs));
  EXPECT_THAT(m_harness.Stdout(), Not(HasSubstr("mqtt: connected")));
  EXPECT_THAT(m_harness.Stdout(), HasSubstr("TLS"));
}
#else
// The receiver's libmosquitto has no TLS: a tls-ca= is refused at start with what to do.
TEST_F(MqttBrokerTest, TlsIsRefusedAtStartWithWhatToDo) {
  WriteFile(m_dir.File("ca.crt"), "");
  WriteFile(m_dir.File("lights.conf"),
            "light a 0 0 1 1\nmqtt localhost id=box tls-ca=" + m_dir.File("ca.crt") + "\n");
  ASSERT_TRUE(m_harness.Start(TargetCommand(MQTT_HARNESS, {m_dir.File("lights.conf")})));
  ASSERT_TRUE(m_harness.WaitExit(kWaitMs));
  EXPECT_EQ(m_harness.ExitStatus(), 1);
  EXPECT_THAT(m_harness.Stderr(), HasSubstr("has no TLS"));
  EXPECT_THAT(m_harness.Stderr(), HasSubstr("listener without TLS"));
}
#endif

}  // namespace
