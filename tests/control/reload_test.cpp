// Reading the lights file again while the server runs (SIGHUP and halovanectl reload),
// and halovaned --check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ctl-fixture.h"
#include "json-value.h"
#include "peers.h"
#include "protocol.h"

using testing::HasSubstr;

namespace {

class Reload : public CControlTest, public testing::Test {};

const char* kTwo = "light left 0 0 0.5 1\nlight right 0.5 0 1 1\nfade 0\n";
const char* kThree =
    "light top 0 0 1 0.5\nlight low-left 0 0.5 0.5 1\nlight low-right 0.5 0.5 1 1\n"
    "fade 0\n";

TEST_F(Reload, TheGrabClientKeepsRunningWhileTheLightsChange) {
  ASSERT_TRUE(StartServer(kTwo));
  ASSERT_TRUE(StartGrab());
  ASSERT_TRUE(WaitForRecord([](const _Record& r) {
    return r.Light("left") == Rgb{128, 128, 128};
  })) << m_grab.Stdout();
  WriteFile(Server().ConfigPath(), kThree);
  Server().Process().Signal(SIGHUP);
  EXPECT_TRUE(WaitForLog("the lights changed, clients get the new list"));
  EXPECT_TRUE(WaitForRecord([](const _Record& r) {
    return r.lights.size() == 3 && r.Light("low-right") == Rgb{128, 128, 128};
  })) << m_grab.Stdout();
  EXPECT_TRUE(m_grab.Running());
  EXPECT_TRUE(Server().Process().Running());
  // The library takes the list where it finds it, and no send fails.
  EXPECT_THAT(m_grab.Stdout(), testing::Not(HasSubstr("Error while sending")));
}

// A client that greets by hand, to see the list arrive and the frames answered.
class CLineClient {
 public:
  bool Greet(int port, std::string& list) {
    if (!m_raw.Connect(port) || !m_raw.Send(protocol::FormatHello() + "\n"))
      return false;
    list = m_raw.Read(kBoundMs, "LIGHT right");
    return list.find("LIGHT right") != std::string::npos;
  }
  std::string Ask(const std::string& line) {
    m_raw.Send(line + "\n");
    return m_raw.Read(kBoundMs, "\n");
  }
  CRawClient m_raw;
};

TEST_F(Reload, AConnectedClientGetsTheNewListAndAFrameOfTheOldCountIsShownToNoOne) {
  ASSERT_TRUE(StartServer(kTwo));
  CLineClient client;
  std::string list;
  ASSERT_TRUE(client.Greet(Server().Port(), list)) << list;
  EXPECT_EQ(client.Ask("FRAME 1 ff0000 00ff00"), "OK 1\n");
  WriteFile(Server().ConfigPath(), kThree);
  Server().Process().Signal(SIGHUP);
  const std::string pushed = client.m_raw.Read(kBoundMs, "LIGHT low-right");
  EXPECT_EQ(pushed,
            "LIGHTS 3\nLIGHT top 0 0 1000000 500000\nLIGHT low-left 0 500000 500000 1000000\n"
            "LIGHT low-right 500000 500000 1000000 1000000\n");
  // Sent before the client read the list: answered, never shown.
  const size_t lines = Server().Records().size();
  EXPECT_EQ(client.Ask("FRAME 1 ff0000 00ff00"), "OK 0\n");
  EXPECT_EQ(Server().Records().size(), lines);
  EXPECT_EQ(client.Ask("FRAME 1 010203 040506 070809"), "OK 1\n");
  EXPECT_EQ(Server().Records().back().Light("low-right"), (Rgb{7, 8, 9}));
  // Once it has sent the new count, the old one is an error.
  EXPECT_THAT(client.Ask("FRAME 1 ff0000 00ff00"), HasSubstr("ERR "));
}

// The same number of lights, one of them moved: that is a new list too. A client that has
// not greeted yet gets it only after its greeting's answer.
TEST_F(Reload, AMovedLightIsANewListAndOneNotGreetedWaitsForItsGreeting) {
  ASSERT_TRUE(StartServer(kTwo));
  CLineClient greeted;
  std::string list;
  ASSERT_TRUE(greeted.Greet(Server().Port(), list)) << list;
  CRawClient silent;
  ASSERT_TRUE(silent.Connect(Server().Port()));
  WriteFile(Server().ConfigPath(), "light left 0 0 0.4 1\nlight right 0.5 0 1 1\nfade 0\n");
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_EQ(greeted.m_raw.Read(kBoundMs, "LIGHT right"),
            "LIGHTS 2\nLIGHT left 0 0 400000 1000000\nLIGHT right 500000 0 1000000 1000000\n");
  ASSERT_TRUE(silent.Send(protocol::FormatHello() + "\n"));
  EXPECT_EQ(silent.Read(kBoundMs, "LIGHT right"),
            protocol::FormatHello() +
                "\nLIGHTS 2\nLIGHT left 0 0 400000 1000000\nLIGHT right 500000 0 1000000 "
                "1000000\n");
}

TEST_F(Reload, ABadFileKeepsTheRunningConfigurationAndSaysWhere) {
  ASSERT_TRUE(StartServer(kTwo));
  ASSERT_EQ(Ctl({"colour", "ffffff"}).status, 0);
  ASSERT_TRUE(WaitForRecord([](const _Record& r) {
    return r.Light("right") == Rgb{255, 255, 255};
  }));
  WriteFile(Server().ConfigPath(), "light a 0 0 1 1\nfade soon\n");
  const _CtlRun run = Ctl({"reload"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr(Server().ConfigPath() + ":2: fade is \"fade SECONDS\""));
  EXPECT_TRUE(WaitForLog(
      "reload refused, the running configuration stays: " + Server().ConfigPath() + ":2:"));
  const size_t lines = Server().Records().size();
  ASSERT_TRUE(Server().WaitForRecords(lines + 2, kBoundMs));
  EXPECT_EQ(Server().Records().back().Light("right"), (Rgb{255, 255, 255}));

  WriteFile(Server().ConfigPath(), "light a 0 0 1 1\n");  // a good one is taken
  EXPECT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{255, 255, 255}; }));
}

TEST_F(Reload, ADeviceWhoseLineIsTheSameKeepsItsConnection) {
  CTcpPeer peer;
  const std::string device = "device px opc 127.0.0.1:" + std::to_string(peer.Port());
  ASSERT_TRUE(StartServer(std::string(kTwo) + device + "\n"));
  ASSERT_EQ(Ctl({"colour", "ff0000"}).status, 0);
  ASSERT_TRUE(peer.Accept(kBoundMs));
  std::string bytes;
  ASSERT_TRUE(peer.Read(4 + 6, bytes, kBoundMs));

  WriteFile(Server().ConfigPath(), std::string(kTwo) + "rate 30\n" + device + "\n");
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  // The colour set after the reload comes over the same connection: the device was kept
  // (a new one would have closed it and connected again).
  ASSERT_EQ(Ctl({"colour", "00ff00"}).status, 0);
  bool green = false;
  for (int i = 0; i < 1000 && !green && peer.Read(4 + 6, bytes, kBoundMs); i++)
    green = Hex(bytes.substr(4)) == "00ff0000ff00";
  EXPECT_TRUE(green);

  WriteFile(Server().ConfigPath(), std::string(kTwo) + device + " order=grb\n");
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_TRUE(peer.Accept(kBoundMs));  // a changed line: a new device
}

// A device switched off stays off over a reload, kept or made anew from a changed line.
TEST_F(Reload, ADeviceSwitchedOffStaysOff) {
  const std::string lines = "device kept ddp 127.0.0.1:9\ndevice changed ddp 127.0.0.1:9";
  ASSERT_TRUE(StartServer(std::string(kTwo) + lines + "\n"));
  ASSERT_EQ(Ctl({"device", "kept", "off"}).status, 0);
  ASSERT_EQ(Ctl({"device", "changed", "off"}).status, 0);
  WriteFile(Server().ConfigPath(), std::string(kTwo) + lines + " order=grb\n");
  const _CtlRun run = Ctl({"--json", "reload"});
  ASSERT_EQ(run.status, 0) << run.err;
  CJsonValue state;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(run.out, state, error)) << run.out;
  const std::vector<CJsonValue>& devices = state.Find("devices")->Items();
  ASSERT_EQ(devices.size(), 2u);
  for (const CJsonValue& d : devices)
    EXPECT_FALSE(d.Find("enabled")->Bool()) << d.Find("name")->String();
}

TEST(ReloadPreview, ThePreviewDrawsTheNewLights) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), kTwo);
  CTerminalServer server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"),
                                                         "--listen", "127.0.0.1:0", "--preview"}),
                           80, 24));
  ASSERT_TRUE(server.WaitFor("2 lights", kBoundMs)) << server.Output();
  const size_t before = server.Output().size();
  WriteFile(dir.File("lights.conf"), kThree);
  kill(server.Pid(), SIGHUP);
  EXPECT_TRUE(server.WaitFor("3 lights", kBoundMs, before)) << server.Output().substr(before);
  kill(server.Pid(), SIGTERM);
  EXPECT_EQ(server.WaitExit(kBoundMs), 0);
}

struct CheckCase {
  const char* config;
  int status;
  const char* output;
};

TEST(Check, ValidatesAFileWithTheSameMessagesAndNeverServes) {
  CTempDir dir;
  const CheckCase cases[] = {
      {"light a 0 0 1 1\ndevice tv wled 127.0.0.1\n", 0, ": good: 1 lights, 1 devices"},
      {"light a 0 0 1 1\nfallback show=effect:none\n", 1, ":2: fallback: no effect \"none\""},
      {"light a 0 0 1 1\ndevice tv wled 127.0.0.1 when-off=later\n", 1,
       ":2: device \"tv\": when-off \"later\" must be black or release"},
  };
  for (const CheckCase& c : cases) {
    WriteFile(dir.File("lights.conf"), c.config);
    CChildProcess check;
    ASSERT_TRUE(check.Start(
        TargetCommand(HALOVANED_BIN, {"--check", "--config", dir.File("lights.conf")})));
    ASSERT_TRUE(check.WaitExit(kBoundMs));
    EXPECT_EQ(check.ExitStatus(), c.status) << c.config;
    EXPECT_THAT(check.Stdout() + check.Stderr(), HasSubstr(dir.File("lights.conf") + c.output));
    EXPECT_THAT(check.Stdout(), testing::Not(HasSubstr("listening")));
  }
}

// The token and the MQTT password are read with the file: a file --check calls good
// starts, whatever the files it names hold.
TEST(Check, RefusesTheSecretFilesAStartRefuses) {
  CTempDir dir;
  WriteFile(dir.File("good"), "secret\n");
  chmod(dir.File("good").c_str(), 0600);
  WriteFile(dir.File("open"), "secret\n");
  chmod(dir.File("open").c_str(), 0644);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string mqtt = "mqtt 127.0.0.1 user=hal password-file=" + dir.File("");
  struct {
    std::string line;
    int status;
    std::string output;
  } cases[] = {
      {"http-token good", 0, ": good: 1 lights"},
      {"http-token missing", 1, "http-token: " + dir.File("missing") + ": cannot be read"},
      {"http-token open", 1, "http-token: " + dir.File("open") + ": may be read by anyone"},
      {"http-token fifo", 1, "http-token: " + dir.File("fifo") + ": is a FIFO, not a file"},
      {mqtt + "good", 0, ": good: 1 lights"},
      {mqtt + "missing", 1, "mqtt: password file " + dir.File("missing") + ": cannot be read"},
      {mqtt + "open", 1, "mqtt: password file " + dir.File("open") + ": may be read by anyone"},
      {mqtt + "fifo", 1, "mqtt: password file " + dir.File("fifo") + ": is a FIFO"},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\n" + c.line + "\n");
    CChildProcess check;
    ASSERT_TRUE(check.Start(
        TargetCommand(HALOVANED_BIN, {"--check", "--config", dir.File("lights.conf")})));
    ASSERT_TRUE(check.WaitExit(kBoundMs)) << c.line;  // a FIFO is not waited on
    EXPECT_EQ(check.ExitStatus(), c.status) << c.line;
    EXPECT_THAT(check.Stdout() + check.Stderr(), HasSubstr(c.output)) << c.line;
  }
}

}  // namespace
