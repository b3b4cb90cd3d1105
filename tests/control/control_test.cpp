// The control core end to end: the real server, halovanectl and the grab client as
// processes over loopback, the lights read back from the server's record and from
// devices' sockets.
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

class Control : public CControlTest, public testing::Test {};

TEST_F(Control, AColourTakesOverFromTheGrabClientAndClearHandsBack) {
  ASSERT_TRUE(StartServer("light left 0 0 0.5 1\nlight right 0.5 0 1 1\nfade 0\n"));
  ASSERT_TRUE(StartGrab());
  ASSERT_TRUE(WaitForRecord([](const _Record& r) {
    return r.Light("left") == Rgb{128, 128, 128};
  })) << m_grab.Stdout()
      << m_server->Process().Stderr();
  const int grabPriority = m_server->Records().back().priority;

  const _CtlRun set = Ctl({"--json", "colour", "warm-white"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_THAT(set.out, HasSubstr("\"winner\":\"colour\",\"sources\":[{\"kind\":\"colour\","
                                 "\"name\":\"ff9329\",\"priority\":64"));
  EXPECT_TRUE(WaitForRecord([](const _Record& r) {
    return r.priority == 64 && r.Light("right") == Rgb{255, 147, 41};
  }));
  const _CtlRun status = Ctl({"status"});
  EXPECT_THAT(status.out, HasSubstr("showing: colour ff9329, priority 64"));
  EXPECT_THAT(status.out, HasSubstr("client 127.0.0.1:"));

  ASSERT_EQ(Ctl({"clear"}).status, 0);
  EXPECT_TRUE(WaitForRecord([&](const _Record& r) {
    return r.priority == grabPriority && r.Light("left") == Rgb{128, 128, 128};
  }));
  EXPECT_TRUE(m_grab.Running());
}

TEST_F(Control, OffOnAndBrightnessReachTheRecord) {
  ASSERT_TRUE(StartServer("light a 0 0 1 1\nfade 0\n"));
  ASSERT_EQ(Ctl({"colour", "c8c8c8", "-p", "10"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{200, 200, 200}; }));
  ASSERT_EQ(Ctl({"brightness", "50"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{100, 100, 100}; }));
  ASSERT_EQ(Ctl({"off"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{0, 0, 0}; }));
  // Black goes on being sent while off.
  const size_t lines = m_server->Records().size();
  ASSERT_TRUE(m_server->WaitForRecords(lines + 3, kBoundMs));
  EXPECT_EQ(m_server->Records().back().Light("a"), (Rgb{0, 0, 0}));
  ASSERT_EQ(Ctl({"toggle"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{100, 100, 100}; }));

  const _CtlRun json = Ctl({"--json", "status"});
  ASSERT_EQ(json.status, 0) << json.err;
  CJsonValue state;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(json.out, state, error)) << json.out;
  EXPECT_TRUE(state.Find("power")->Bool());
  EXPECT_EQ(state.Find("brightness")->Number(), 50);
  EXPECT_EQ(state.Find("winner")->String(), "colour");
}

TEST_F(Control, TheFallbackShowsWhenTheClientGoesBlackAndLeavesWhenItComesBack) {
  ASSERT_TRUE(StartServer("light a 0 0 1 1\nfade 0\nfallback after=1 show=colour:0000ff\n"));
  CRawClient client;
  ASSERT_TRUE(client.Connect(m_server->Port()));
  ASSERT_TRUE(client.Send(protocol::FormatHello() + "\n"));
  ASSERT_THAT(client.Read(kBoundMs, "LIGHT a"), HasSubstr("LIGHT a"));
  auto send = [&](const std::string& colour) {
    client.Send("FRAME 1 " + colour + "\n");
    return client.Read(kBoundMs, "\n");
  };
  EXPECT_EQ(send("ff0000"), "OK 1\n");
  // Frames at or below 8 on every channel, as a receiver in standby sends them.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  std::string answer;
  while (Clock::now() < deadline && (answer = send("080808")) == "OK 1\n")
    usleep(50000);
  EXPECT_EQ(answer, "OK 0\n");
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{0, 0, 255}; }));
  EXPECT_TRUE(WaitForLog("fallback: nothing has driven the lights for 1 s, showing colour:0000ff"));
  EXPECT_THAT(Ctl({"status"}).out, HasSubstr("showing now"));

  EXPECT_EQ(send("090000"), "OK 1\n");
  EXPECT_TRUE(WaitForLog("fallback: a source drives the lights again"));
  EXPECT_THAT(Ctl({"status"}).out, HasSubstr("not showing"));
}

TEST_F(Control, TheStateSurvivesARestartAndADamagedFileIsSurvived) {
  const std::string state = m_dir.File("state");
  const std::string config = "light a 0 0 1 1\nfade 0\n";
  ASSERT_TRUE(StartServer(config, {"--state", state}));
  ASSERT_EQ(Ctl({"brightness", "30"}).status, 0);
  ASSERT_EQ(Ctl({"colour", "00ff00", "-p", "10"}).status, 0);
  ASSERT_EQ(Ctl({"colour", "0000ff", "-p", "5", "-t", "100"}).status, 0);  // not kept
  ASSERT_TRUE(StopServer());

  ASSERT_TRUE(StartServer(config, {"--state", state}));
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{0, 77, 0}; }));
  const _CtlRun status = Ctl({"status"});
  EXPECT_THAT(status.out, HasSubstr("brightness: 30 %"));
  EXPECT_THAT(status.out, HasSubstr("colour 00ff00, priority 10"));
  EXPECT_THAT(status.out, testing::Not(HasSubstr("0000ff")));
  ASSERT_TRUE(StopServer());

  WriteFile(state, "{\"version\":1,\"power\":tr");
  ASSERT_TRUE(StartServer(config, {"--state", state}));
  EXPECT_TRUE(WaitForLog("warning: state " + state + " is damaged"));
  const _CtlRun fresh = Ctl({"status"});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_THAT(fresh.out, HasSubstr("brightness: 100 %"));
  EXPECT_THAT(fresh.out, HasSubstr("sources: none"));
  // The next change writes a good file again.
  ASSERT_EQ(Ctl({"off"}).status, 0);
  ASSERT_TRUE(StopServer());
  CJsonValue saved;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(ReadFile(state), saved, error)) << error;
  EXPECT_FALSE(saved.Find("power")->Bool());
}

// A link planted where a careless writer would put its temporary file: the state is
// written beside it, and the link's target is never written through.
TEST_F(Control, TheStateIsNeverWrittenThroughALinkBesideIt) {
  const std::string state = m_dir.File("state");
  const std::string target = m_dir.File("target");
  WriteFile(target, "untouched");
  ASSERT_EQ(symlink(target.c_str(), (state + ".new").c_str()), 0);
  ASSERT_TRUE(StartServer("light a 0 0 1 1\n", {"--state", state}));
  ASSERT_EQ(Ctl({"brightness", "30"}).status, 0);
  ASSERT_TRUE(StopServer());
  EXPECT_EQ(ReadFile(target), "untouched");
  struct stat file;
  ASSERT_EQ(lstat(state.c_str(), &file), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_THAT(ReadFile(state), HasSubstr("\"brightness\":30"));
}

struct BadInput {
  std::vector<std::string> args;
  int status;
  const char* message;
};

TEST_F(Control, BadInputGetsAClearMessageAndChangesNothing) {
  ASSERT_TRUE(StartServer("light a 0 0 1 1\n"));
  const BadInput cases[] = {
      {{}, 2, "no command given"},
      {{"dance"}, 2, "unknown command \"dance\""},
      {{"colour", "ff0000", "-p", "300"}, 2, "colour: priority 300 is out of range, 0 to 255"},
      {{"colour", "ff0000", "-p", "high"}, 2, "-p needs a priority, 0 to 255"},
      {{"colour", "zzz"}, 2, "colour \"zzz\" is neither six hex digits"},
      {{"colour"}, 2, "needs RRGGBB or a colour name"},
      {{"colour", "red", "-t", "soon"}, 2, "-t needs a time limit"},
      {{"colour", "red", "-t", "99999999"}, 2, "seconds 99999999 is out of range"},
      {{"brightness", "150"}, 2, "0 to 100"},
      {{"brightness"}, 2, "0 to 100"},
      {{"on", "now"}, 2, "takes nothing more"},
      {{"clear", "-t", "3"}, 2, "unexpected \"-t\""},
      {{"device", "tv"}, 2, "device takes a device's name and on or off"},
      {{"device", "tv", "dim"}, 2, "device takes a device's name and on or off"},
      // The effects word their own reasons: the server's refusal names what is wrong.
      {{"effect", "nothing"}, 1, "nothing"},
      {{"effect", "breathe", "speed=3"}, 1, "speed"},
      {{"effect", "breathe", "period=0"}, 1, "period"},
  };
  for (const BadInput& c : cases) {
    const _CtlRun run = Ctl(c.args);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << testing::PrintToString(c.args);
    if (c.status == 1) {
      EXPECT_THAT(run.err, HasSubstr("halovanectl: refused: ")) << testing::PrintToString(c.args);
    }
  }
  const _CtlRun status = Ctl({"status"});
  EXPECT_THAT(status.out, HasSubstr("power: on\nbrightness: 100 %\nshowing: none\nsources: none"));
  // halovanectl's own connection is no client of the lights.
  EXPECT_THAT(status.out, HasSubstr("clients: none"));
  EXPECT_TRUE(Server().Records().empty());
}

TEST_F(Control, EffectsSayWhatTheirNumbersCountAndTakeColourNames) {
  ASSERT_TRUE(StartServer("light a 0 0 1 1\nfade 0\n"));
  const _CtlRun effects = Ctl({"effects"});
  EXPECT_THAT(effects.out, HasSubstr("rainbow speed=6 (-600 to 600 turns a minute)\n"));
  EXPECT_THAT(effects.out, HasSubstr("chase colour=ffffff (rrggbb or a colour name) "
                                     "interval=0.25 (0.02 to 60 seconds)\n"));
  // A colour's name, as the colour command takes it; the state has it in its own form.
  const _CtlRun chase = Ctl({"effect", "chase", "colour=red", "--json"});
  ASSERT_EQ(chase.status, 0) << chase.err;
  EXPECT_THAT(chase.out, HasSubstr("\"params\":{\"colour\":\"ff0000\"}"));
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{255, 0, 0}; }));
}

TEST_F(Control, AServerThatIsNotThereIsExitStatusThree) {
  CReservedPort port;
  CChildProcess ctl;
  ASSERT_TRUE(ctl.Start(
      TargetCommand(CTL_BIN, {"-s", "127.0.0.1:" + std::to_string(port.Port()), "status"})));
  ASSERT_TRUE(ctl.WaitExit(kBoundMs));
  EXPECT_EQ(ctl.ExitStatus(), 3);
  EXPECT_THAT(ctl.Stderr(), HasSubstr("cannot connect to 127.0.0.1:"));
}

TEST(CtlGreeting, AServerOfAnotherVersionIsExitStatusThree) {
  for (const std::string version : {"3", "10"}) {
    CFakeServer fake({"HVL " + version + "\n"});
    CChildProcess ctl;
    ASSERT_TRUE(ctl.Start(
        TargetCommand(CTL_BIN, {"-s", "127.0.0.1:" + std::to_string(fake.Port()), "status"})));
    ASSERT_TRUE(ctl.WaitExit(kBoundMs));
    EXPECT_EQ(ctl.ExitStatus(), 3) << version;
    EXPECT_THAT(ctl.Stderr(), HasSubstr("speaks protocol version " + version + ", halovanectl " +
                                        std::to_string(protocol::kVersion)));
  }
}

// Devices on loopback sockets: a disabled one gets nothing, and while the power is off
// one that releases the lights gets nothing while the other gets black.
TEST_F(Control, DisabledAndReleasingDevicesGetNoFrames) {
  CUdpPeer keep, release;
  ASSERT_TRUE(StartServer(
      "light a 0 0 1 1\nfade 0\ndevice keep ddp 127.0.0.1:" + std::to_string(keep.Port()) +
      "\ndevice free ddp 127.0.0.1:" + std::to_string(release.Port()) + " when-off=release\n"));
  ASSERT_EQ(Ctl({"colour", "102030"}).status, 0);
  std::string datagram;
  ASSERT_TRUE(keep.Receive(datagram, kBoundMs));
  ASSERT_TRUE(release.Receive(datagram, kBoundMs));
  EXPECT_EQ(Hex(datagram.substr(10)), "102030");

  CRawClient control;
  ASSERT_TRUE(control.Connect(Server().Port()));
  ASSERT_TRUE(control.Send(protocol::FormatHello() + "\n"));
  ASSERT_THAT(control.Read(kBoundMs, "LIGHT a"), HasSubstr("LIGHT a"));
  ASSERT_TRUE(
      control.Send("CONTROL {\"command\":\"device\",\"name\":\"free\",\"enabled\":false}\n"));
  const std::string answer = control.Read(kBoundMs, "\n");
  ASSERT_THAT(answer, HasSubstr("\"name\":\"free\""));
  EXPECT_THAT(answer, HasSubstr("\"enabled\":false"));
  usleep(100000);
  release.Drain();
  keep.Drain();
  EXPECT_TRUE(keep.Receive(datagram, kBoundMs));
  EXPECT_FALSE(release.Receive(datagram, 300));
  ASSERT_TRUE(
      control.Send("CONTROL {\"command\":\"device\",\"name\":\"nope\",\"enabled\":true}\n"));
  EXPECT_EQ(control.Read(kBoundMs, "\n"), "NO device: there is no device \"nope\"\n");
  const _CtlRun none = Ctl({"device", "nope", "off"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("there is no device \"nope\""));
  ASSERT_EQ(Ctl({"device", "free", "on"}).status, 0);
  EXPECT_TRUE(release.Receive(datagram, kBoundMs));

  ASSERT_EQ(Ctl({"off"}).status, 0);
  usleep(100000);
  keep.Drain();
  release.Drain();
  ASSERT_TRUE(keep.Receive(datagram, kBoundMs));
  EXPECT_EQ(Hex(datagram.substr(10)), "000000");
  EXPECT_FALSE(release.Receive(datagram, 300));
}

}  // namespace

namespace {

TEST_F(Control, TheStatusCountsADevicesFramesErrorsAndReconnects) {
  CTcpPeer peer;
  CReservedPort nobody;  // bound, not listening: every connect is refused
  ASSERT_TRUE(
      StartServer("light a 0 0 1 1\ndevice px opc 127.0.0.1:" + std::to_string(peer.Port()) +
                  "\ndevice idle opc 127.0.0.1:" + std::to_string(nobody.Port()) + "\n"));
  ASSERT_EQ(Ctl({"colour", "ff0000"}).status, 0);
  ASSERT_TRUE(peer.Accept(kBoundMs));
  std::string bytes;
  ASSERT_TRUE(peer.Read(4 + 3, bytes, kBoundMs));
  peer.CloseConnection();
  ASSERT_TRUE(peer.Accept(kBoundMs));  // tried again within a second or so
  ASSERT_TRUE(peer.Read(4 + 3, bytes, kBoundMs));

  const _CtlRun run = Ctl({"--json", "status"});
  CJsonValue state;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(run.out, state, error)) << run.out;
  const CJsonValue& device = state.Find("devices")->Items().at(0);
  EXPECT_TRUE(device.Find("enabled")->Bool());
  EXPECT_GE(device.Find("framesSent")->Number(), 2);
  EXPECT_EQ(device.Find("sendErrors")->Number(), 1);
  EXPECT_EQ(device.Find("reconnects")->Number(), 1);
  // Frames for a device that never connected went nowhere.
  const CJsonValue& idle = state.Find("devices")->Items().at(1);
  EXPECT_THAT(idle.Find("state")->String(), HasSubstr("cannot connect"));
  EXPECT_EQ(idle.Find("framesSent")->Number(), 0);
  EXPECT_EQ(idle.Find("sendErrors")->Number(), 0);
}

}  // namespace
