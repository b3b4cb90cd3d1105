// halovaned as a process: its command line and configuration, clean ends on signals,
// the default configuration, the preview, and clients that misbehave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fixture.h"
#include "halovane.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* kTwoLights =
    "light one 0 0 0.5 1\n"
    "light two 0.5 0 1 1\n";

const std::string kHello = "HVL 2\n";

struct ConfigCase {
  const char* name;
  const char* text;
  const char* error;
};

class ServerConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(ServerConfig, ABadFileIsRefusedWithItsLineNumber) {
  const ConfigCase& c = GetParam();
  CTempDir dir;
  WriteFile(dir.File("bad.conf"), c.text);
  CChildProcess server;
  ASSERT_TRUE(server.Start(
      TargetCommand(HALOVANED_BIN, {"--config", dir.File("bad.conf"), "--listen", "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr(dir.File("bad.conf") + c.error));
  EXPECT_THAT(server.Stdout(), Not(HasSubstr("listening")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerConfig,
    testing::Values(
        ConfigCase{"Empty", "# nothing\n\n", ": no lights configured"},
        ConfigCase{"UnknownSetting", "light a 0 0 1 1\nbrightness 3\n",
                   ":2: unknown setting \"brightness\""},
        ConfigCase{"ShortLight", "\n\nlight a 0 0 1\n", ":3: a light is \"light NAME LEFT"},
        ConfigCase{"BadName", "light a:b 0 0 1 1\n", ":1: light name \"a:b\" must be"},
        ConfigCase{"TwiceTheName", "light a 0 0 1 1\nlight a 0 0 1 1\n",
                   ":2: light name \"a\" is used twice"},
        ConfigCase{"NotAFraction", "light a 0 0 1.5 1\n", ":1: light \"a\": right \"1.5\""},
        ConfigCase{"TooPrecise", "light a 0 0 0.1234567 1\n",
                   ":1: light \"a\": right \"0.1234567\" is not a fraction 0 to 1 with at most six "
                   "decimals"},
        ConfigCase{"Comma", "light a 0 0 0,5 1\n", ":1: light \"a\": right \"0,5\""},
        ConfigCase{"EmptyRegion", "light a 0.5 0 0.5 1\n", ":1: light \"a\": the region is empty"},
        ConfigCase{"RateZero", "light a 0 0 1 1\nrate 0\n", ":2: rate is \"rate N\""},
        ConfigCase{"HelloTimeoutWords", "light a 0 0 1 1\nhello-timeout soon\n",
                   ":2: hello-timeout \"soon\" is not a time"},
        ConfigCase{"Binary", "\x01\x02\x03\n", ":1: unknown setting"},
        ConfigCase{"CarriageReturnsOnly", "# the lights\rlight a 0 0 1 1\r",
                   ":1: a carriage return inside a line: lines end in LF or CR LF"}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

TEST(ServerConfig, TooManyLights) {
  std::string text;
  for (int i = 0; i < 2049; i++)
    text += "light l" + std::to_string(i) + " 0 0 1 1\n";
  CTempDir dir;
  WriteFile(dir.File("many.conf"), text);
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("many.conf")})));
  ASSERT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr(":2049: more than 2048 lights"));
}

TEST(ServerConfig, AMissingFile) {
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", "/nonexistent/x.conf"})));
  ASSERT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr("/nonexistent/x.conf: cannot be read"));
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class ServerArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(ServerArgs, ABadCommandLineShowsTheUsage) {
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, GetParam().args)));
  ASSERT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 2);
  EXPECT_THAT(server.Stderr(), HasSubstr(GetParam().error));
  EXPECT_THAT(server.Stderr(), HasSubstr("usage: halovaned"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerArgs,
    testing::Values(ArgsCase{"Unknown", {"--verbose"}, "unknown argument \"--verbose\""},
                    ArgsCase{"NoValue", {"--config"}, "--config needs a value"},
                    ArgsCase{"NoPort", {"--listen", "127.0.0.1"}, "expected ADDRESS:PORT"},
                    ArgsCase{"PortTooBig", {"--listen", "127.0.0.1:65536"}, "PORT 0 to 65535"}),
    [](const testing::TestParamInfo<ArgsCase>& info) { return info.param.name; });

TEST(ServerArgs, HelpNamesEveryOption) {
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--help"})));
  ASSERT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 0);
  for (const char* option :
       {"--config FILE", "--listen ADDRESS:PORT", "--record FILE", "--preview", "--help", "24817"})
    EXPECT_THAT(server.Stdout(), HasSubstr(option));
}

TEST(ServerArgs, AnAddressInUseIsReported) {
  CServerProcess first;
  ASSERT_TRUE(first.Start(kTwoLights));
  CChildProcess second;
  ASSERT_TRUE(
      second.Start(TargetCommand(HALOVANED_BIN, {"--config", first.ConfigPath(), "--listen",
                                                 "127.0.0.1:" + std::to_string(first.Port())})));
  ASSERT_TRUE(second.WaitExit(20000));
  EXPECT_EQ(second.ExitStatus(), 1);
  EXPECT_THAT(second.Stderr(), HasSubstr("cannot listen on 127.0.0.1:"));
}

TEST(ServerDefaults, TheShippedConfigurationIsFoundWithoutConfig) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(""));
  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << halovane_geterror(h);
  const int lights = halovane_getnrlights(h);
  EXPECT_EQ(lights, 50);
  EXPECT_STREQ(halovane_getlightname(h, 0), "top-1");
  EXPECT_STREQ(halovane_getlightname(h, 16), "right-1");
  EXPECT_STREQ(halovane_getlightname(h, 25), "bottom-1");
  EXPECT_STREQ(halovane_getlightname(h, 49), "left-9");
  // The grab client's grid: one colour everywhere gives every light that colour.
  halovane_setscanrange(h, 32, 32);
  int rgb[3] = {12, 34, 56};
  for (int x = 0; x < 32; x++)
    for (int y = 0; y < 32; y++)
      halovane_addpixelxy(h, x, y, rgb);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1) << halovane_geterror(h);
  halovane_destroy(h);
  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].lights.size(), 50u);
  for (const auto& light : r[0].lights)
    EXPECT_EQ(light.second, (std::array<int, 3>{12, 34, 56})) << light.first;
}

class ServerSignal : public testing::TestWithParam<int> {};

TEST_P(ServerSignal, EndsCleanlyWithTheRecordComplete) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "rate 200\n"));
  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1);
  halovane_setscanrange(h, 2, 1);
  ASSERT_EQ(halovane_sendrgb(h, 0, nullptr), 1);  // the server writes 200 lines a second
  ASSERT_TRUE(server.WaitForRecords(3, 10000));
  server.Process().Signal(GetParam());
  ASSERT_TRUE(server.Process().WaitExit(10000));
  EXPECT_EQ(server.Process().ExitStatus(), 0);
  const std::string text = ReadFile(server.RecordPath());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (const _Record& r : ParseRecord(text))
    EXPECT_EQ(r.priority, 128);
  // The socket is closed: the client's next send fails, a new connect is refused.
  EXPECT_EQ(halovane_sendrgb(h, 1, nullptr), 0);
  halovane_destroy(h);
  void* again = halovane_init();
  EXPECT_EQ(halovane_connect(again, nullptr, server.Port(), 2000000), 0);
  EXPECT_THAT(halovane_geterror(again), HasSubstr("refused"));
  halovane_destroy(again);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerSignal, testing::Values(SIGINT, SIGTERM));

TEST(ServerRecord, AppendsToAnExistingFile) {
  CServerProcess server;
  WriteFile(server.RecordPath(), "earlier\n");
  ASSERT_TRUE(server.Start(kTwoLights));
  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1);
  halovane_setscanrange(h, 2, 1);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1);
  halovane_destroy(h);
  const std::string text = ReadFile(server.RecordPath());
  EXPECT_EQ(text.rfind("earlier\n{\"t\": ", 0), 0u) << text;
  EXPECT_THAT(text, HasSubstr("\"priority\": 128, \"lights\": {\"one\": [0, 0, 0], \"two\": "
                              "[0, 0, 0]}}\n"));
}

// A compact frame in pieces, its colours full of line ends and NULs, then a request as a
// line again: the colours are the bytes sent, and the request after them is answered.
TEST(ServerCompactFrame, ItsBytesArriveInPiecesAndALineFollowsThem) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kTwoLights));
  CRawClient raw;
  ASSERT_TRUE(raw.Connect(server.Port()));
  raw.Send(kHello);
  EXPECT_THAT(raw.Read(10000, "LIGHT two"), HasSubstr("LIGHTS 2\n"));
  const std::string frame("RGB 1 2\n\n\r\0\xff\nA", 14);
  for (size_t i = 0; i < frame.size(); i += 3) {
    raw.Send(frame.substr(i, 3));
    usleep(20000);
  }
  EXPECT_EQ(raw.Read(10000, "\n"), "OK 1\n");
  raw.Send("PING\n");
  EXPECT_EQ(raw.Read(10000, "\n"), "OK\n");
  ASSERT_TRUE(server.WaitForRecords(1, 10000));
  const std::vector<_Record> records = server.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Light("one"), (std::array<int, 3>{10, 13, 0}));
  EXPECT_EQ(records[0].Light("two"), (std::array<int, 3>{255, 10, 65}));
}

// Bytes a misbehaving client sends, and the reason the server must log for it.
struct HostileClientCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

class ServerHostileClient : public testing::TestWithParam<HostileClientCase> {};

TEST_P(ServerHostileClient, IsRefusedWithALoggedReasonAndOthersGoOn) {
  const HostileClientCase& c = GetParam();
  CServerProcess server;
  ASSERT_TRUE(server.Start(kTwoLights));
  CRawClient raw;
  ASSERT_TRUE(raw.Connect(server.Port()));
  raw.Send(c.bytes);
  const std::string reply = raw.Read(10000);
  EXPECT_TRUE(raw.Closed());
  EXPECT_THAT(reply, HasSubstr("ERR "));
  EXPECT_TRUE(server.Process().WaitForOutput(c.reason, 10000, true)) << server.Process().Stderr();

  void* h = halovane_init();
  EXPECT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << halovane_geterror(h);
  EXPECT_EQ(halovane_ping(h), 1);
  halovane_destroy(h);
  EXPECT_TRUE(server.Process().Running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerHostileClient,
    testing::Values(
        HostileClientCase{"Web", "GET / HTTP/1.1\r\n\r\n", "refused: not a greeting: \"GET /"},
        HostileClientCase{"Binary", std::string("\x00\x01\xff\n", 4), "not a greeting"},
        HostileClientCase{"EndlessLine", std::string(100000, 'A'),
                          "refused: a line longer than 16384 bytes"},
        HostileClientCase{"EndlessAfterHello", kHello + std::string(16384, 'B') + "\n",
                          "a line longer than 16384 bytes"},
        HostileClientCase{"UnknownRequest", kHello + "DANCE\n", "unknown request \"DANCE\""},
        HostileClientCase{"HelloTwice", kHello + kHello, "unknown request \"HVL 2\""},
        HostileClientCase{"DoubledBlank", kHello + "PING  \n", "malformed request"},
        HostileClientCase{"ControlDoubledBlank", kHello + "CONTROL  {\"command\":\"on\"}\n",
                          "malformed request \"CONTROL  {"},
        HostileClientCase{"PriorityTooHigh", kHello + "PRIORITY 256\n", "bad priority request"},
        HostileClientCase{"PriorityHuge", kHello + "PRIORITY 99999999999999999999\n",
                          "bad priority request"},
        HostileClientCase{"FrameTooShort", kHello + "FRAME 1 ff0000\n",
                          "frame has 1 colours for 2 lights"},
        HostileClientCase{"FrameTooLong", kHello + "FRAME 1 ff0000 ff0000 ff0000\n",
                          "frame has 3 colours for 2 lights"},
        HostileClientCase{"FrameBadColour", kHello + "FRAME 1 ff0000 GG0000\n",
                          "frame colour \"GG0000\" is not six"},
        HostileClientCase{"FrameBadSync", kHello + "FRAME 2 ff0000 ff0000\n",
                          "frame sync flag \"2\""},
        // The compact frame's colours are read whole before it is judged: a newline among
        // them is a colour, not the end of a request.
        HostileClientCase{"CompactTooShort", kHello + "RGB 1 1\n\n\n\n",
                          "frame has 1 colours for 2 lights"},
        HostileClientCase{"CompactTooLong", kHello + "RGB 1 3\n" + std::string(9, '\n'),
                          "frame has 3 colours for 2 lights"},
        HostileClientCase{"CompactBeyondTheLimit", kHello + "RGB 1 2049\n",
                          "frame of \"2049\" lights, not 1 to 2048"},
        HostileClientCase{"CompactBadSync", kHello + "RGB 7 2\n", "frame sync flag \"7\""}),
    [](const testing::TestParamInfo<HostileClientCase>& info) { return info.param.name; });

TEST(ServerHostileClient, AnOtherVersionIsToldTheServersAndLetGo) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kTwoLights));
  CRawClient raw;
  ASSERT_TRUE(raw.Connect(server.Port()));
  raw.Send("HVL 1\n");
  EXPECT_EQ(raw.Read(10000), "HVL 2\n");
  EXPECT_TRUE(raw.Closed());
  EXPECT_TRUE(
      server.Process().WaitForOutput("speaks protocol version 1, this server 2", 10000, true));
}

// Seconds since `start`.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A client that never greets is let go at hello-timeout; a greeted one idle-timeout after
// the last line it sent, not after its greeting; and one that keeps talking stays. The
// bounds leave the server a second and a half of lateness, never earliness.
TEST(ServerHostileClient, SilentClientsAreLetGoOnTimeAndActiveOnesKept) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "hello-timeout 1\nidle-timeout 2\n"));
  CRawClient mute, idle, active;
  ASSERT_TRUE(active.Connect(server.Port()));
  active.Send(kHello);
  ASSERT_THAT(active.Read(10000, "LIGHT two"), HasSubstr("LIGHTS 2\n"));
  ASSERT_TRUE(idle.Connect(server.Port()));
  idle.Send(kHello);
  ASSERT_THAT(idle.Read(10000, "LIGHT two"), HasSubstr("LIGHTS 2\n"));
  const auto start = Clock::now();
  ASSERT_TRUE(mute.Connect(server.Port()));
  double muteGone = -1, idleGone = -1, pinged = -1, nextActive = 0.5;
  while (Since(start) < 5.5 && (muteGone < 0 || idleGone < 0)) {
    if (pinged < 0 && Since(start) >= 1.2) {
      idle.Send("PING\n");
      pinged = Since(start);
      ASSERT_EQ(idle.Read(2000, "\n"), "OK\n") << "let go before its deadline";
    }
    if (Since(start) >= nextActive) {
      active.Send("PING\n");
      ASSERT_EQ(active.Read(2000, "\n"), "OK\n") << "an active client let go at " << Since(start);
      nextActive += 0.5;
    }
    mute.Read(0);
    idle.Read(0);
    if (muteGone < 0 && mute.Closed())
      muteGone = Since(start);
    if (idleGone < 0 && idle.Closed())
      idleGone = Since(start);
    usleep(10000);
  }
  EXPECT_GE(muteGone, 0.9);
  EXPECT_LE(muteGone, 2.5);
  ASSERT_GT(pinged, 0);
  EXPECT_GE(idleGone - pinged, 1.9) << "the deadline after its line";
  EXPECT_LE(idleGone - pinged, 3.5);
  active.Send("PING\n");
  EXPECT_EQ(active.Read(2000, "\n"), "OK\n");
  EXPECT_FALSE(active.Closed());
  EXPECT_TRUE(server.Process().WaitForOutput("did not greet within 1000 ms", 10000, true));
  EXPECT_TRUE(server.Process().WaitForOutput("silent for 2 s", 10000, true));
  EXPECT_EQ(server.Process().Stderr().find("silent for 2 s"),
            server.Process().Stderr().rfind("silent for 2 s"))
      << server.Process().Stderr();
}

TEST(ServerHostileClient, AThousandConnectionsComeAndGo) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kTwoLights));
  for (int i = 0; i < 1000; i++) {
    CRawClient raw;
    ASSERT_TRUE(raw.Connect(server.Port())) << i;
    if (i % 3 == 1)
      raw.Send("HV");  // half a greeting, then gone
    else if (i % 3 == 2)
      raw.Send(kHello);
  }
  // The server may not have seen every one of them leave yet, and turns a newcomer away
  // as busy until it has: a bounded wait for a free place.
  void* h = halovane_init();
  bool in = false;
  for (int i = 0; i < 250 && !in; i++) {
    in = halovane_connect(h, nullptr, server.Port(), 5000000) == 1;
    if (!in)
      usleep(20000);
  }
  ASSERT_TRUE(in) << halovane_geterror(h);
  halovane_setscanrange(h, 2, 1);
  EXPECT_EQ(halovane_sendrgb(h, 1, nullptr), 1) << halovane_geterror(h);
  halovane_destroy(h);
  EXPECT_TRUE(server.Process().Running());
}

TEST(ServerHostileClient, ClientsBeyondTheLimitAreTurnedAway) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "max-clients 2\n"));
  void* a = halovane_init();
  void* b = halovane_init();
  void* c = halovane_init();
  EXPECT_EQ(halovane_connect(a, nullptr, server.Port(), 5000000), 1);
  EXPECT_EQ(halovane_connect(b, nullptr, server.Port(), 5000000), 1);
  EXPECT_EQ(halovane_connect(c, nullptr, server.Port(), 5000000), 0);
  EXPECT_THAT(halovane_geterror(c), HasSubstr("refused the connection: busy"));
  halovane_destroy(a);
  // A place is free again once one has left.
  bool in = false;
  for (int i = 0; i < 100 && !in; i++) {
    in = halovane_connect(c, nullptr, server.Port(), 5000000) == 1;
    if (!in)
      usleep(20000);
  }
  EXPECT_TRUE(in) << halovane_geterror(c);
  halovane_destroy(b);
  halovane_destroy(c);
}

// Clients beyond the limit that have gone by the time the server takes them (it is
// stopped meanwhile): the refusal still names the first of them, and the others are
// counted rather than logged one by one.
TEST(ServerHostileClient, ARefusalForTheLimitNamesAPeerThatHasGone) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "max-clients 1\n"));
  void* a = halovane_init();
  ASSERT_EQ(halovane_connect(a, nullptr, server.Port(), 5000000), 1);
  server.Process().Signal(SIGSTOP);
  std::vector<int> ports;
  for (int i = 0; i < 10; i++) {
    CRawClient late;
    ASSERT_TRUE(late.Connect(server.Port()));
    sockaddr_in own;
    socklen_t size = sizeof own;
    ASSERT_EQ(getsockname(late.Fd(), reinterpret_cast<sockaddr*>(&own), &size), 0);
    ports.push_back(ntohs(own.sin_port));
  }  // each closed at once, before the server saw it
  server.Process().Signal(SIGCONT);
  const std::string line =
      "halovaned: 127.0.0.1:" + std::to_string(ports[0]) + ": refused: already 1 clients\n";
  EXPECT_TRUE(server.Process().WaitForOutput(line, 10000, true)) << server.Process().Stderr();
  EXPECT_EQ(halovane_ping(a), 1);
  halovane_destroy(a);
  const std::string log = server.Process().Stderr();
  EXPECT_THAT(log, Not(HasSubstr("?: refused")));
  EXPECT_EQ(log.find("refused: already"), log.rfind("refused: already")) << log;
}

TEST(ServerPreview, WithoutATerminalItDrawsNothing) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kTwoLights, {"--preview"}));
  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1);
  halovane_setscanrange(h, 2, 1);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1);
  halovane_destroy(h);
  usleep(200000);
  EXPECT_EQ(server.Process().Stdout().find('\x1b'), std::string::npos);
  EXPECT_TRUE(server.Process().Running());
}

TEST(ServerPreview, OnATerminalItDrawsTheLightsInTheirColours) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), kTwoLights);
  CTerminalServer server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"),
                                                         "--listen", "127.0.0.1:0", "--preview"})));
  ASSERT_TRUE(server.WaitFor("halovaned listening on 127.0.0.1:", 20000)) << server.Output();
  ASSERT_TRUE(server.WaitFor("\n", 5000));
  const std::string& out = server.Output();
  const int port = std::atoi(out.c_str() + out.find("127.0.0.1:") + 10);

  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, port, 5000000), 1) << halovane_geterror(h);
  halovane_setscanrange(h, 2, 1);
  int red[3] = {250, 10, 20}, blue[3] = {5, 6, 240};
  halovane_addpixelxy(h, 0, 0, red);
  halovane_addpixelxy(h, 1, 0, blue);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1);
  EXPECT_TRUE(server.WaitFor("\x1b[48;2;5;6;240m", 10000)) << server.Output();
  EXPECT_TRUE(server.WaitFor("\x1b[48;2;250;10;20m", 10000));
  EXPECT_TRUE(server.WaitFor("priority 128", 10000));
  halovane_destroy(h);
  // Redrawn in place: every drawing starts at the top left corner.
  EXPECT_THAT(server.Output(), HasSubstr("\x1b[H"));
  kill(server.Pid(), SIGTERM);
  EXPECT_TRUE(server.WaitFor("\x1b[?25h", 10000));  // the cursor is given back
}

}  // namespace
