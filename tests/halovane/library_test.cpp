// The client library against a real halovaned and against broken or hostile servers:
// connecting, the handshake, the lights, and every refusal with its text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "handle.h"

using testing::HasSubstr;

namespace {

const char* kThreeLights =
    "light left 0 0 0.5 1\n"
    "light right 0.5 0 1 1\n"
    "light top 0 0 1 0.25\n";

TEST(LibraryConnect, RefusedWhenNothingListens) {
  CHandle h;
  const int port = FreePort();
  EXPECT_EQ(halovane_connect(h, "127.0.0.1", port, 2000000), 0);
  EXPECT_THAT(h.Error(), HasSubstr("127.0.0.1:" + std::to_string(port) + " refused"));
  EXPECT_EQ(halovane_getnrlights(h), 0);
}

TEST(LibraryConnect, TimesOutOnAServerThatNeverGreets) {
  CFakeServer silent({});
  CHandle h;
  EXPECT_EQ(halovane_connect(h, "127.0.0.1", silent.Port(), 300000), 0);
  EXPECT_THAT(h.Error(), HasSubstr("timed out"));
}

TEST(LibraryConnect, TimesOutWhileTheConnectionIsNotTaken) {
  // A listener whose queue is full leaves further connections unanswered.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  usleep(100000);
  CHandle h;
  EXPECT_EQ(halovane_connect(h, "127.0.0.1", ntohs(a.sin_port), 300000), 0);
  EXPECT_THAT(h.Error(), HasSubstr("timed out"));
  for (int fd : fillers)
    close(fd);
  close(listener);
}

TEST(LibraryConnect, NoSuchHost) {
  CHandle h;
  EXPECT_EQ(halovane_connect(h, "no-such-host.invalid", -1, 2000000), 0);
  EXPECT_THAT(h.Error(), HasSubstr("no such host \"no-such-host.invalid\""));
}

TEST(LibraryConnect, PortOutOfRangeIsRefusedWithoutTrying) {
  CHandle h;
  EXPECT_EQ(halovane_connect(h, nullptr, 70000, 1000000), 0);
  EXPECT_THAT(h.Error(), HasSubstr("port 70000 out of range"));
}

TEST(LibraryConnect, LearnsTheLightsOfARealServer) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kThreeLights));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  ASSERT_EQ(halovane_getnrlights(h), 3);
  EXPECT_STREQ(halovane_getlightname(h, 0), "left");
  EXPECT_STREQ(halovane_getlightname(h, 1), "right");
  EXPECT_STREQ(halovane_getlightname(h, 2), "top");
  EXPECT_EQ(halovane_getlightname(h, 3), nullptr);
  EXPECT_EQ(halovane_getlightname(h, -1), nullptr);
  EXPECT_EQ(halovane_ping(h), 1) << h.Error();
}

TEST(LibraryConnect, NullAddressAndPortMinusOneMeanLoopbackAndTheDefaultPort) {
  // Only meaningful when the default port is free on this machine.
  CRawClient probe;
  if (probe.Connect(24817))
    GTEST_SKIP() << "something listens on the default port";
  CServerProcess server;
  ASSERT_TRUE(server.Start(kThreeLights, {}, 24817));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, -1, 5000000), 1) << h.Error();
  EXPECT_EQ(halovane_getnrlights(h), 3);
}

TEST(LibraryOptions, DescriptionsNeedNoConnection) {
  CHandle h;
  const char* names[] = {"brightness",
                         "saturation",
                         "gamma",
                         "smoothing",
                         "delay",
                         "enabled",
                         "red",
                         "green",
                         "blue",
                         "blackborder",
                         "blackborder-threshold",
                         "blackborder-frames"};
  const int count = sizeof names / sizeof names[0];
  ASSERT_EQ(halovane_getnroptions(h), count);
  for (int i = 0; i < count; i++) {
    const std::string d = halovane_getoptiondescript(h, i);
    EXPECT_EQ(d.compare(0, std::strlen(names[i]) + 1, std::string(names[i]) + " "), 0) << d;
    EXPECT_THAT(d, HasSubstr("default")) << d;
    EXPECT_EQ(d.find('\n'), std::string::npos);
    EXPECT_EQ(d.find("all lights only") != std::string::npos, i >= 9) << d;
  }
  EXPECT_THAT(halovane_getoptiondescript(h, 4), HasSubstr("0 to 2000 ms"));
  EXPECT_THAT(halovane_getoptiondescript(h, 6), HasSubstr("0.0 to 2.0, default 1.0"));
  EXPECT_THAT(halovane_getoptiondescript(h, 9), HasSubstr("on or off, default on"));
  EXPECT_THAT(halovane_getoptiondescript(h, 10), HasSubstr("0.0 to 0.5, default 0.1"));
  EXPECT_THAT(halovane_getoptiondescript(h, 11), HasSubstr("1 to 1000, default 50"));
  EXPECT_EQ(halovane_getoptiondescript(h, count), nullptr);
  EXPECT_EQ(halovane_getoptiondescript(h, -1), nullptr);
}

struct RefusalCase {
  const char* name;
  int light;
  const char* setting;
  const char* text;
};

class LibraryRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(LibraryRefusal, NamesTheOptionAndTheProblem) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kThreeLights));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  const RefusalCase& c = GetParam();
  EXPECT_EQ(halovane_setoption(h, c.light, c.setting), 0);
  EXPECT_THAT(h.Error(), HasSubstr(c.text));
  // A refused setting leaves the option as it was.
  EXPECT_STREQ(halovane_getoption(h, c.light < 0 || c.light > 2 ? -1 : c.light, "brightness"),
               "1.0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryRefusal,
    testing::Values(
        RefusalCase{"UnknownName", -1, "glow 1", "unknown option \"glow\""},
        RefusalCase{"EmptyName", -1, " 5", "unknown option \"\""},
        RefusalCase{"NoValue", -1, "brightness", "option \"brightness\" needs a value"},
        RefusalCase{"NotANumber", -1, "brightness bright",
                    "option brightness: value \"bright\" is not a decimal number"},
        RefusalCase{"Negative", 0, "brightness -1", "is not a decimal number"},
        RefusalCase{"TooBright", 1, "brightness 4.5",
                    "option brightness: value \"4.5\" is out of range, 0.0 to 4.0"},
        RefusalCase{"GammaZero", -1, "gamma 0", "option gamma: value \"0\" is out of range"},
        RefusalCase{"DelayTooLong", -1, "delay 2001",
                    "option delay: value \"2001\" is out of range, 0 to 2000"},
        RefusalCase{"DelayFraction", -1, "delay 1.5", "is not a whole number"},
        RefusalCase{"SmoothingOne", -1, "smoothing 1", "out of range, 0.0 to 0.99"},
        RefusalCase{"EnabledMaybe", 2, "enabled maybe",
                    "option enabled: value \"maybe\" is not on or off"},
        RefusalCase{"NoSuchLight", 3, "brightness 0.5",
                    "option brightness: no light with index 3 (the server reported 3 lights)"},
        RefusalCase{"LightBelowMinusOne", -2, "brightness 0.5", "no light with index -2"},
        RefusalCase{"BlankInValue", -1, "brightness 0.5 0.6", "is not a decimal number"},
        RefusalCase{"RedTooStrong", 0, "red 2.5",
                    "option red: value \"2.5\" is out of range, 0.0 to 2.0"},
        RefusalCase{"BlueNotANumber", -1, "blue none", "is not a decimal number"},
        RefusalCase{"BorderForOneLight", 0, "blackborder off",
                    "option blackborder is for all lights only, not for one light"},
        RefusalCase{"BorderThresholdForOneLight", 2, "blackborder-threshold 0.2",
                    "option blackborder-threshold is for all lights only, not for one light"},
        RefusalCase{"BorderFramesForNoSuchLight", 7, "blackborder-frames 10",
                    "option blackborder-frames is for all lights only"},
        RefusalCase{"BorderMaybe", -1, "blackborder maybe", "is not on or off"},
        RefusalCase{"BorderThresholdTooHigh", -1, "blackborder-threshold 0.6",
                    "option blackborder-threshold: value \"0.6\" is out of range, 0.0 to 0.5"},
        RefusalCase{"BorderFramesZero", -1, "blackborder-frames 0", "out of range, 1 to 1000"},
        RefusalCase{"BorderFramesFraction", -1, "blackborder-frames 2.5", "is not a whole number"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(LibraryOptions, BlackBorderOptionsAreOneSettingForAllLights) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kThreeLights));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  EXPECT_STREQ(halovane_getoption(h, -1, "blackborder"), "on");
  EXPECT_STREQ(halovane_getoption(h, -1, "blackborder-threshold"), "0.1");
  EXPECT_STREQ(halovane_getoption(h, 2, "blackborder-frames"), "50");
  ASSERT_EQ(halovane_setoption(h, -1, "blackborder off"), 1) << h.Error();
  ASSERT_EQ(halovane_setoption(h, -1, "blackborder-threshold 0.25"), 1) << h.Error();
  ASSERT_EQ(halovane_setoption(h, -1, "blackborder-frames 7"), 1) << h.Error();
  // Refused for one light, they stay as they were.
  EXPECT_EQ(halovane_setoption(h, 1, "blackborder-frames 9"), 0);
  for (int light : {-1, 0, 2}) {
    EXPECT_STREQ(halovane_getoption(h, light, "blackborder"), "off") << light;
    EXPECT_STREQ(halovane_getoption(h, light, "blackborder-threshold"), "0.25") << light;
    EXPECT_STREQ(halovane_getoption(h, light, "blackborder-frames"), "7") << light;
  }
  EXPECT_EQ(halovane_getoption(h, 3, "blackborder"), nullptr);
  // The white balance is each light's own.
  ASSERT_EQ(halovane_setoption(h, 1, "green 0.75"), 1) << h.Error();
  EXPECT_STREQ(halovane_getoption(h, 1, "green"), "0.75");
  EXPECT_STREQ(halovane_getoption(h, 0, "green"), "1.0");
  EXPECT_STREQ(halovane_getoption(h, -1, "red"), "1.0");
}

TEST(LibraryRefusals, PriorityAndScanRange) {
  CHandle h;
  EXPECT_EQ(halovane_setpriority(h, 256), 0);
  EXPECT_THAT(h.Error(), HasSubstr("priority 256 out of range 0 to 255"));
  EXPECT_EQ(halovane_setpriority(h, -1), 0);
  EXPECT_THAT(h.Error(), HasSubstr("priority -1 out of range"));
  EXPECT_EQ(halovane_setpriority(h, 0), 1);
  EXPECT_EQ(halovane_setpriority(h, 255), 1);

  EXPECT_EQ(halovane_setscanrange(h, 0, 32), 0);
  EXPECT_THAT(h.Error(), HasSubstr("scan range 0x32 refused"));
  EXPECT_EQ(halovane_setscanrange(h, 4097, 1), 0);
  EXPECT_EQ(halovane_setscanrange(h, 2048, 2048), 0);
  EXPECT_EQ(halovane_setscanrange(h, 32, 32), 1);
}

TEST(LibraryRefusals, CallsOnAHandleThatNeverConnected) {
  CHandle h;
  int rgb[3] = {1, 2, 3};
  halovane_addpixelxy(h, 0, 0, rgb);
  halovane_addpixel(h, rgb);
  EXPECT_EQ(halovane_sendrgb(h, 1, nullptr), 0);
  EXPECT_THAT(h.Error(), HasSubstr("not connected"));
  EXPECT_EQ(halovane_ping(h), 0);
  EXPECT_EQ(halovane_getnrlights(h), 0);
  EXPECT_EQ(halovane_getlightname(h, 0), nullptr);
  // Settings for all lights are kept for the lights a later connect brings.
  EXPECT_EQ(halovane_setoption(h, -1, "gamma 2.2"), 1) << h.Error();
  EXPECT_STREQ(halovane_getoption(h, -1, "gamma"), "2.2");
  EXPECT_EQ(halovane_getoption(h, -1, "glow"), nullptr);
  EXPECT_EQ(halovane_setoption(h, 0, "gamma 2.2"), 0);
}

// What a broken or hostile server sends, and what the library must say about it.
struct HostileServerCase {
  const char* name;
  std::vector<std::string> replies;
  bool closeAfter;
  const char* text;
};

class LibraryHostileServer : public testing::TestWithParam<HostileServerCase> {};

TEST_P(LibraryHostileServer, ConnectFailsWithAClearText) {
  const HostileServerCase& c = GetParam();
  CFakeServer fake(c.replies, c.closeAfter);
  CHandle h;
  EXPECT_EQ(halovane_connect(h, "127.0.0.1", fake.Port(), 2000000), 0);
  EXPECT_THAT(h.Error(), HasSubstr(c.text));
  EXPECT_EQ(halovane_getnrlights(h), 0);
}

const std::string kLight = "LIGHT a 0 0 1000000 1000000";

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryHostileServer,
    testing::Values(
        HostileServerCase{"Web",
                          {"HTTP/1.0 400 Bad Request\r\n\r\n"},
                          true,
                          "is not a light server: it greeted with \"HTTP/1.0 400 Bad Request\""},
        HostileServerCase{
            "Binary", {std::string("\x00\xff\x01\n", 4)}, false, "is not a light server"},
        HostileServerCase{"Endless", {std::string(1 << 20, 'x')}, false, "longer than 16384 bytes"},
        HostileServerCase{"ClosesAtOnce", {}, true, "the server closed the link"},
        HostileServerCase{"NewerVersion",
                          {"HVL 3\n"},
                          false,
                          "protocol version mismatch: the server at 127.0.0.1:"},
        HostileServerCase{
            "TwoDigitVersion", {"HVL 10\n"}, false, "speaks version 10, this library version 2"},
        // The first version's server answers with its own and closes.
        HostileServerCase{
            "FirstVersion", {"HVL 1\n"}, true, "speaks version 1, this library version 2"},
        HostileServerCase{
            "Busy", {"ERR busy: 32 clients are connected\n"}, true, "refused the connection: busy"},
        HostileServerCase{"NoLights", {"HVL 2\nLIGHTS 0\n"}, false, "protocol error"},
        HostileServerCase{"TooManyLights", {"HVL 2\nLIGHTS 2049\n"}, false, "protocol error"},
        HostileServerCase{
            "ShortListing", {"HVL 2\nLIGHTS 3\n" + kLight + "\n"}, true, "did not list its lights"},
        HostileServerCase{
            "RegionOutside", {"HVL 2\nLIGHTS 1\nLIGHT a 0 0 2000000 5\n"}, false, "bad region"},
        HostileServerCase{
            "EmptyRegion", {"HVL 2\nLIGHTS 1\nLIGHT a 5 0 5 9\n"}, false, "empty region"},
        HostileServerCase{
            "BadName", {"HVL 2\nLIGHTS 1\nLIGHT a\"b 0 0 9 9\n"}, false, "bad light name"},
        HostileServerCase{
            "PriorityRefused", {Greeting({kLight}), "ERR no\n"}, false, "refused the priority"}),
    [](const testing::TestParamInfo<HostileServerCase>& info) { return info.param.name; });

struct HostileReplyCase {
  const char* name;
  std::string reply;
  const char* text;
};

class LibraryHostileReply : public testing::TestWithParam<HostileReplyCase> {};

TEST_P(LibraryHostileReply, SendFailsWithAClearText) {
  const HostileReplyCase& c = GetParam();
  CFakeServer fake({Greeting({kLight}), "OK\n", c.reply});
  CHandle h;
  ASSERT_EQ(halovane_connect(h, "127.0.0.1", fake.Port(), 2000000), 1) << h.Error();
  int used = -1;
  EXPECT_EQ(halovane_sendrgb(h, 1, &used), 0);
  EXPECT_THAT(h.Error(), HasSubstr(c.text));
  EXPECT_EQ(used, -1);
  // The link is dropped; the next call does not read the garbage's remains.
  EXPECT_EQ(halovane_sendrgb(h, 1, &used), 0);
  EXPECT_THAT(h.Error(), HasSubstr("not connected"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryHostileReply,
    testing::Values(HostileReplyCase{"Garbage", "WHAT\n", "protocol error"},
                    HostileReplyCase{"BadOutputFlag", "OK 7\n", "protocol error"},
                    HostileReplyCase{"Refusal", "ERR nope\n", "the server refused: \"nope\""},
                    HostileReplyCase{"Endless", std::string(100000, 'y'), "longer than 16384"},
                    HostileReplyCase{"Silent", "", "timed out waiting for the server"}),
    [](const testing::TestParamInfo<HostileReplyCase>& info) { return info.param.name; });

// A server that answers twice, or speaks unasked, loses the link at the next request,
// before that request could take the stray line for its own reply.
struct UnaskedCase {
  const char* name;
  std::vector<std::string> replies;  // to the greeting, the priority, the first frame
  bool connects;
  int goodSends;
  const char* text;
};

class LibraryUnasked : public testing::TestWithParam<UnaskedCase> {};

TEST_P(LibraryUnasked, IsAProtocolErrorThatDropsTheLink) {
  const UnaskedCase& c = GetParam();
  CFakeServer fake(c.replies);
  CHandle h;
  ASSERT_EQ(halovane_connect(h, "127.0.0.1", fake.Port(), 2000000), c.connects ? 1 : 0)
      << h.Error();
  if (!c.connects) {
    EXPECT_THAT(h.Error(), HasSubstr(c.text));
    return;
  }
  halovane_setscanrange(h, 1, 1);
  for (int i = 0; i < c.goodSends; i++)
    ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1) << h.Error();
  EXPECT_EQ(halovane_sendrgb(h, 1, nullptr), 0);
  EXPECT_THAT(h.Error(), HasSubstr(c.text));
  EXPECT_EQ(halovane_sendrgb(h, 1, nullptr), 0);
  EXPECT_THAT(h.Error(), HasSubstr("not connected"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryUnasked,
    testing::Values(
        UnaskedCase{"AFrameAnsweredTwice",
                    {Greeting({kLight}), "OK\n", "OK 1\nOK 1\n"},
                    true,
                    1,
                    "protocol error: the server sent \"OK 1\" unasked"},
        UnaskedCase{"ThePriorityAnsweredTwice",
                    {Greeting({kLight}), "OK\nOK\n"},
                    true,
                    0,
                    "the server sent \"OK\" unasked"},
        UnaskedCase{"HalfALineMore",
                    {Greeting({kLight}), "OK\n", "OK 0\nOK"},
                    true,
                    1,
                    "the server sent bytes unasked"},
        // A new light list is the one thing a server may send unasked, and
        // it is checked as strictly as the greeting's.
        UnaskedCase{"AnEmptyLightList",
                    {Greeting({kLight}), "OK\n", "OK 1\nLIGHTS 0\n"},
                    true,
                    1,
                    "sent \"LIGHTS 0\" where LIGHTS 1 to 2048 belongs"},
        UnaskedCase{"ABadLightInTheList",
                    {Greeting({kLight}), "OK\n", "OK 1\nLIGHTS 1\nLIGHT a 5 0 5 9\n"},
                    true,
                    1,
                    "protocol error: the server at 127.0.0.1:"},
        UnaskedCase{"ALineAfterAListSentUnasked",
                    {Greeting({kLight}), "OK\n", "OK 1\nLIGHTS 1\n" + kLight + "\nOK 1\n"},
                    true,
                    1,
                    "the server sent \"OK 1\" unasked"},
        UnaskedCase{"ALineAfterTheLights",
                    {Greeting({kLight}) + "HELLO\n", "OK\n"},
                    false,
                    0,
                    "refused the priority: protocol error: the server sent \"HELLO\" unasked"}),
    [](const testing::TestParamInfo<UnaskedCase>& info) { return info.param.name; });

// After a reload the server sends its new lights unasked, between two replies: after
// one reply, or just before the next. The library takes them wherever it finds them,
// maps its cells to them and keeps each light's own options by name, with no error
// and on the same link.
TEST(LibraryPushedLights, TheNewListIsTakenBeforeOrAfterAReplyAndTheLinkGoesOn) {
  const std::string left = "LIGHT left 0 0 500000 1000000";
  const std::string right = "LIGHT right 500000 0 1000000 1000000";
  const std::string all = "LIGHT all 0 0 1000000 1000000";
  CFakeServer fake({Greeting({left, right}), "OK\n",
                    // the first frame: the list after the reply
                    "OK 1\nLIGHTS 3\n" + right + "\n" + all + "\n" + left + "\n",
                    // the second: a list on its way before the reply, which says the
                    // frame of the old number was not shown
                    "LIGHTS 1\n" + left + "\nOK 0\n", "OK 1\n", "OK\n"});
  CHandle h;
  ASSERT_EQ(halovane_connect(h, "127.0.0.1", fake.Port(), 2000000), 1) << h.Error();
  ASSERT_EQ(halovane_setoption(h, 1, "brightness 0.5"), 1) << h.Error();  // right
  ASSERT_EQ(halovane_setscanrange(h, 2, 1), 1);
  int red[3] = {200, 0, 0}, blue[3] = {0, 0, 100};
  auto paint = [&] {
    halovane_addpixelxy(h, 0, 0, red);
    halovane_addpixelxy(h, 1, 0, blue);
  };
  int used = -1;
  paint();
  ASSERT_EQ(halovane_sendrgb(h, 1, &used), 1) << h.Error();
  EXPECT_EQ(used, 1);
  EXPECT_EQ(halovane_getnrlights(h), 2);  // not yet looked for

  paint();
  ASSERT_EQ(halovane_sendrgb(h, 1, &used), 1) << h.Error();
  EXPECT_EQ(used, 0);
  // The list that came before the reply is in force once the send returns.
  ASSERT_EQ(halovane_getnrlights(h), 1);
  EXPECT_STREQ(halovane_getlightname(h, 0), "left");

  paint();
  ASSERT_EQ(halovane_sendrgb(h, 1, &used), 1) << h.Error();
  EXPECT_EQ(used, 1);
  EXPECT_EQ(halovane_ping(h), 1) << h.Error();

  const std::vector<std::string> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0], "HVL 2");
  EXPECT_EQ(requests[1], "PRIORITY 128");
  // left red, right blue at half brightness
  EXPECT_EQ(requests[2], std::string("RGB 1 2\n\xc8\0\0\0\0\x32", 14));
  // right (its brightness kept by name), all (the mean of both cells), left
  EXPECT_EQ(requests[3], std::string("RGB 1 3\n\0\0\x32\x64\0\x32\xc8\0\0", 17));
  EXPECT_EQ(requests[4], std::string("RGB 1 1\n\xc8\0\0", 11));
  EXPECT_EQ(requests[5], "PING");
}

TEST(LibraryOptions, ALightsOwnOptionsWaitForAServerThatHasItAgain) {
  CServerProcess both, one;
  ASSERT_TRUE(both.Start("light left 0 0 0.5 1\nlight right 0.5 0 1 1\n"));
  ASSERT_TRUE(one.Start("light left 0 0 1 1\n"));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, both.Port(), 5000000), 1) << h.Error();
  ASSERT_EQ(halovane_setoption(h, 1, "brightness 0.5"), 1) << h.Error();
  ASSERT_EQ(halovane_connect(h, nullptr, one.Port(), 5000000), 1) << h.Error();
  ASSERT_EQ(halovane_getnrlights(h), 1);
  // What is set for all lights meanwhile reaches the one away too.
  ASSERT_EQ(halovane_setoption(h, -1, "gamma 2.0"), 1) << h.Error();
  // A connect that fails forgets the lights, not their options.
  EXPECT_EQ(halovane_connect(h, nullptr, FreePort(), 1000000), 0);
  ASSERT_EQ(halovane_connect(h, nullptr, both.Port(), 5000000), 1) << h.Error();
  ASSERT_STREQ(halovane_getlightname(h, 1), "right");
  EXPECT_STREQ(halovane_getoption(h, 1, "brightness"), "0.5");
  EXPECT_STREQ(halovane_getoption(h, 1, "gamma"), "2.0");
  EXPECT_STREQ(halovane_getoption(h, 0, "brightness"), "1.0");
  EXPECT_STREQ(halovane_getoption(h, 0, "gamma"), "2.0");
}

}  // namespace
