// The UDP wire formats as a receiver in the test decodes them from the protocols'
// descriptions: WLED's DNRGB and DDP over more LEDs than one datagram carries, E1.31
// field by field with its universes, sequences, CID and end of stream; and what every
// device does: its rate, going dark after blank-after, failing without holding up the
// others, and a bad device line.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "e131-decode.h"
#include "peers.h"

using testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

const int kBoundMs = 30000;  // the cross build runs the server under an emulator

// 512 LEDs from 256 lights: each light twice, the second time backwards.
std::vector<int> TwiceRound() {
  std::vector<int> leds = Range(0, 256);
  for (int i = 255; i >= 0; i--)
    leds.push_back(i);
  return leds;
}

class DeviceTest : public testing::Test {
 protected:
  void Start(const std::string& config, size_t lights) {
    ASSERT_TRUE(m_server.Start(config)) << m_server.Process().Stderr();
    ASSERT_TRUE(m_client.Connect(m_server.Port(), lights));
  }
  std::string Target(const CUdpPeer& peer) const {
    return "127.0.0.1:" + std::to_string(peer.Port());
  }

  CServerProcess m_server;
  CFrameClient m_client;
};

TEST_F(DeviceTest, WledSendsTheStripIn489LedPacketsThatSayWhereTheyStart) {
  CUdpPeer wled;
  const std::vector<int> leds = TwiceRound();
  Start(Lights(256) + "device tv wled " + Target(wled) +
            " timeout=7 order=bgr lights=" + LightList(leds) + "\n",
        256);
  const Colours colours = Pattern(256, 3);
  ASSERT_TRUE(m_client.Send(colours));

  std::string strip(leds.size() * 3, '?');
  std::map<int, int> packets;  // first LED: LEDs in the packet
  std::string d;
  while (packets.size() < 2 && wled.Receive(d, kBoundMs)) {
    ASSERT_GE(d.size(), 4u);
    EXPECT_EQ(Byte(d, 0), 4);  // DNRGB
    EXPECT_EQ(Byte(d, 1), 7);  // the timeout
    ASSERT_EQ((d.size() - 4) % 3, 0u);
    const int first = Word(d, 2), count = static_cast<int>(d.size() - 4) / 3;
    ASSERT_LE(first + count, 512);
    packets[first] = count;
    strip.replace(static_cast<size_t>(first) * 3, d.size() - 4, d.substr(4));
  }
  EXPECT_EQ(packets, (std::map<int, int>{{0, 489}, {489, 23}}));
  EXPECT_EQ(Hex(strip), Hex(Expected(colours, leds, "bgr")));
  EXPECT_FALSE(wled.Receive(d, 200));
}

TEST_F(DeviceTest, DdpSendsTheStripIn1440BytePacketsPushedOncePerFrame) {
  CUdpPeer ddp;
  const std::vector<int> leds = TwiceRound();
  Start(Lights(256) + "device tv ddp " + Target(ddp) + " lights=" + LightList(leds) + "\n", 256);
  int lastSequence = 0;
  for (int frame = 0; frame < 16; frame++) {
    const Colours colours = Pattern(256, frame);
    ASSERT_TRUE(m_client.Send(colours));
    std::string strip(leds.size() * 3, '?'), d;
    std::vector<long> offsets;
    int sequence = -1;
    bool pushed = false;
    while (!pushed && ddp.Receive(d, kBoundMs)) {
      ASSERT_GE(d.size(), 10u);
      const bool push = Byte(d, 0) == 0x41;
      EXPECT_TRUE(push || Byte(d, 0) == 0x40) << Byte(d, 0);
      EXPECT_EQ(Byte(d, 2), 0x0B);
      EXPECT_EQ(Byte(d, 3), 1);
      if (sequence < 0)
        sequence = Byte(d, 1);
      EXPECT_EQ(Byte(d, 1), sequence);
      const long offset = Long(d, 4);
      const int length = Word(d, 8);
      EXPECT_LE(length, 1440);
      ASSERT_EQ(d.size(), 10u + static_cast<size_t>(length));
      ASSERT_LE(offset + length, 512 * 3);
      strip.replace(static_cast<size_t>(offset), static_cast<size_t>(length), d.substr(10));
      offsets.push_back(offset);
      pushed = push;
    }
    ASSERT_TRUE(pushed) << "frame " << frame;
    EXPECT_EQ(offsets, (std::vector<long>{0, 1440})) << "frame " << frame;
    EXPECT_EQ(Hex(strip), Hex(Expected(colours, leds))) << "frame " << frame;
    EXPECT_EQ(sequence, lastSequence % 15 + 1) << "frame " << frame;
    lastSequence = sequence;
  }
}

// 250 LEDs from channel 10 of universe 5, 100 a universe: 100 in universe 5 on channels
// 10 to 309, then 100 and 50 from channel 1 of universes 6 and 7.
const char* kE131Keys = " universe=5 channel=10 per-universe=100 priority=42 order=grb\n";

class E131Stop : public DeviceTest, public testing::WithParamInterface<int> {};

TEST_P(E131Stop, PacketsFieldByFieldThenThreeThatEndTheStream) {
  CUdpPeer peer;
  Start(Lights(250) + "device tv e131 " + Target(peer) + kE131Keys, 250);
  std::map<int, int> sequence;
  std::string cid;
  for (int frame = 0; frame < 3; frame++) {
    const Colours colours = Pattern(250, frame);
    ASSERT_TRUE(m_client.Send(colours));
    const std::map<int, _E131> got = E131Frame(peer, 3, kBoundMs);
    ASSERT_EQ(got.size(), 3u);
    const std::string leds = Expected(colours, Range(0, 250), "grb");
    const std::string expected[3] = {std::string(9, '\0') + leds.substr(0, 300),
                                     leds.substr(300, 300), leds.substr(600)};
    for (int u = 5; u <= 7; u++) {
      const _E131& p = got.at(u);
      EXPECT_EQ(p.source, "halovaned tv");
      EXPECT_EQ(p.priority, 42);
      EXPECT_EQ(p.options, 0);
      EXPECT_EQ(Hex(p.channels), Hex(expected[u - 5])) << "universe " << u;
      if (frame > 0) {
        EXPECT_EQ(p.sequence, (sequence[u] + 1) % 256) << "universe " << u;
      }
      sequence[u] = p.sequence;
      if (cid.empty())
        cid = p.cid;
      EXPECT_EQ(p.cid, cid);
    }
  }
  m_server.Process().Signal(GetParam());
  ASSERT_TRUE(m_server.Process().WaitExit(kBoundMs));
  EXPECT_EQ(m_server.Process().ExitStatus(), 0);
  std::map<int, int> terminated;
  std::string d;
  while (peer.Receive(d, 1000)) {
    _E131 p;
    ASSERT_TRUE(DecodeE131(d, p));
    EXPECT_EQ(p.options, 0x40) << "universe " << p.universe;
    // Receivers ignore these channels: black, not what an earlier frame left there.
    EXPECT_EQ(p.channels, std::string(p.channels.size(), '\0')) << "universe " << p.universe;
    EXPECT_EQ(p.sequence, (sequence[p.universe] + 1) % 256) << "universe " << p.universe;
    sequence[p.universe] = p.sequence;
    terminated[p.universe]++;
  }
  EXPECT_EQ(terminated, (std::map<int, int>{{5, 3}, {6, 3}, {7, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, E131Stop, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST(E131, TheCidStaysAcrossRestartsAndDiffersBetweenDevices) {
  CUdpPeer peer;
  std::string cids[3];
  for (int run = 0; run < 2; run++) {
    CServerProcess server;
    ASSERT_TRUE(server.Start(Lights(1) + "device tv e131 127.0.0.1:" + std::to_string(peer.Port()) +
                             "\ndevice hall e131 127.0.0.1:" + std::to_string(peer.Port()) +
                             " universe=2\n"));
    CFrameClient client;
    ASSERT_TRUE(client.Connect(server.Port(), 1));
    ASSERT_TRUE(client.Send(Pattern(1)));
    const std::map<int, _E131> got = E131Frame(peer, 2, kBoundMs);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(2).source, "halovaned hall");
    cids[run] = got.at(1).cid;
    cids[2] = got.at(2).cid;
    server.Process().Signal(SIGTERM);
    ASSERT_TRUE(server.Process().WaitExit(kBoundMs));
    peer.Drain();
  }
  EXPECT_EQ(cids[0], cids[1]);
  EXPECT_NE(cids[0], cids[2]);
  EXPECT_EQ(cids[0][12], '5') << cids[0];  // a version 5 UUID
}

TEST_F(DeviceTest, ARateKeepsTheDeviceToItAndTheNewestFrameStillArrives) {
  CUdpPeer wled;
  Start(Lights(2) + "device tv wled " + Target(wled) + " rate=5\n", 2);
  const auto start = Clock::now();
  int sent = 0;
  while (Clock::now() - start < std::chrono::milliseconds(1500)) {
    ASSERT_TRUE(m_client.Send(Pattern(2, sent++)));
    usleep(5000);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int received = 0;
  std::string d, last;
  while (wled.Receive(d, 1000)) {
    received++;
    last = d.substr(4);
  }
  EXPECT_GE(sent, 10);
  EXPECT_GE(received, 2);
  EXPECT_LE(received, seconds * 5 + 2) << sent << " frames sent in " << seconds << " s";
  EXPECT_EQ(Hex(last), Hex(Expected(Pattern(2, sent - 1), Range(0, 2))));
}

// A client that lets the server repeat its frame (no sync) and then says nothing: the
// devices get the repeats at the rate, go black once, on time, and stay quiet while the
// record goes on, until it sends again. The bound on time leaves the server half a
// second of lateness.
TEST_F(DeviceTest, DevicesGoDarkOnceOnTimeWhenClientsStopSending) {
  CUdpPeer wled;
  Start(Lights(3) + "rate 25\nblank-after 1\ndevice tv wled " + Target(wled) + "\n", 3);
  const Colours colours = Pattern(3);
  ASSERT_TRUE(m_client.Send(colours, false));
  const auto sent = Clock::now();
  const std::string lit = Hex(Expected(colours, Range(0, 3))), black(18, '0');
  int frames = 0;
  std::string d;
  while (wled.Receive(d, kBoundMs) && Hex(d.substr(4)) == lit)
    frames++;
  const double dark = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_EQ(Hex(d.substr(4)), black);
  EXPECT_GE(dark, 0.95) << "dark before blank-after";
  EXPECT_LE(dark, 1.5) << "dark long after blank-after";
  EXPECT_GE(frames, 15) << "the repeats of a second at 25 a second";
  EXPECT_LE(frames, 27);
  const size_t recorded = m_server.Records().size();
  EXPECT_FALSE(wled.Receive(d, 1500)) << Hex(d);
  EXPECT_GT(m_server.Records().size(), recorded);

  ASSERT_TRUE(m_client.Send(colours, false));
  ASSERT_TRUE(wled.Receive(d, kBoundMs));
  EXPECT_EQ(Hex(d.substr(4)), lit);
}

// A name that doesn't resolve, a port where nothing listens, a serial device that is
// missing: each is logged once, retried, and holds up neither the client nor the device
// that works.
TEST_F(DeviceTest, FailingDevicesHoldUpNeitherClientsNorOtherDevices) {
  CUdpPeer ddp;
  const int closed = FreePort();
  Start(Lights(4) + "device gone wled nowhere.invalid\n" + "device refused opc 127.0.0.1:" +
            std::to_string(closed) + "\ndevice missing adalight /nonexistent/ttyUSB9\n" +
            "device works ddp " + Target(ddp) + "\n",
        4);
  int pushed = 0;
  const auto start = Clock::now();
  for (int frame = 0; frame < 30; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(4, frame)));
    std::string d;
    while (ddp.Receive(d, kBoundMs) && Byte(d, 0) != 0x41) {
    }
    EXPECT_EQ(Hex(d.substr(10)), Hex(Expected(Pattern(4, frame), Range(0, 4)))) << frame;
    pushed++;
    usleep(100000);
  }
  EXPECT_EQ(pushed, 30);
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));  // long enough to retry
  CChildProcess& p = m_server.Process();
  const std::string refused =
      "halovaned: device refused: cannot connect to 127.0.0.1:" + std::to_string(closed) +
      ": Connection refused; trying again every second\n";
  const std::string missing =
      "halovaned: device missing: cannot open /nonexistent/ttyUSB9: No such file or directory; "
      "trying again every second\n";
  ASSERT_TRUE(
      p.WaitForOutput("halovaned: device gone: cannot resolve nowhere.invalid", kBoundMs, true))
      << p.Stderr();
  const std::string log = p.Stderr();
  auto count = [&log](const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      n++;
    return n;
  };
  EXPECT_EQ(count(refused), 1) << log;
  EXPECT_EQ(count(missing), 1) << log;
  EXPECT_EQ(count("device gone: cannot resolve"), 1) << log;
  EXPECT_EQ(count("halovaned: device works: sending to " + Target(ddp) + "\n"), 1) << log;
}

struct BadFile {
  const char* text;
  const char* error;
};

class DeviceLineRefused : public testing::TestWithParam<BadFile> {};

TEST_P(DeviceLineRefused, EndsTheServerWithFileAndLine) {
  CTempDir dir;
  WriteFile(dir.File("tv.conf"), GetParam().text);
  CChildProcess server;
  ASSERT_TRUE(server.Start(
      TargetCommand(HALOVANED_BIN, {"--config", dir.File("tv.conf"), "--listen", "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(kBoundMs));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_EQ(server.Stderr(), "halovaned: " + dir.File("tv.conf") + GetParam().error + "\n");
  EXPECT_EQ(server.Stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLineRefused,
    testing::Values(
        BadFile{"layout top=2 right=0 bottom=0 left=0\n\ndevice tv wled h lights=top-3\n",
                ":3: device \"tv\": no light \"top-3\""},
        BadFile{"# strip\nlayout top=2 right=0 bottom=0 left=0 start=centre\n",
                ":2: layout: start \"centre\" must be top-left, top-right, "
                "bottom-left or bottom-right"}));

// A server that cannot take its address (the light port, the web view's) ends before it
// ran: its devices, which never sent anything, are not logged as if they had.
class DevicesBeforeTheStart : public testing::TestWithParam<bool> {};

TEST_P(DevicesBeforeTheStart, AreNotLoggedWhenTheAddressFails) {
  CReservedPort taken;
  CUdpPeer wled;
  CTempDir dir;
  WriteFile(dir.File("tv.conf"), Lights(2) + "device tv wled 127.0.0.1:" +
                                     std::to_string(wled.Port()) + "\ndevice all e131 multicast\n");
  const std::string address = "127.0.0.1:" + std::to_string(taken.Port());
  const bool web = GetParam();
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(
      HALOVANED_BIN, {"--config", dir.File("tv.conf"), "--listen", web ? "127.0.0.1:0" : address,
                      "--http", web ? address : "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(kBoundMs));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr(web ? "web view" : "cannot listen on " + address));
  EXPECT_THAT(server.Stderr(), testing::Not(HasSubstr("device")));
  std::string d;
  EXPECT_FALSE(wled.Receive(d, 100));
}

INSTANTIATE_TEST_SUITE_P(LightPortOrWebView, DevicesBeforeTheStart, testing::Bool());

// A UDP port of loopback where nothing listens just now.
int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// A UDP receiver that is gone (its port answers with ICMP port unreachable) shows as
// failing, once, however the errors and the datagrams that seem to go out alternate;
// and as sending again once a receiver is back and the errors have stopped.
class UdpReceiverGone : public DeviceTest, public testing::WithParamInterface<const char*> {};

TEST_P(UdpReceiverGone, IsFailingUntilItIsBack) {
  const int port = FreeUdpPort();
  const std::string at = "127.0.0.1:" + std::to_string(port);
  Start(Lights(2) + "device gone " + GetParam() + " " + at + "\n", 2);
  CChildProcess& p = m_server.Process();
  const std::string refused =
                        "halovaned: device gone: cannot send to " + at + ": Connection refused\n",
                    sending = "halovaned: device gone: sending to " + at + "\n";
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  int frame = 0;
  while (Count(p.Stderr(), refused) == 0 && Clock::now() < deadline) {
    ASSERT_TRUE(m_client.Send(Pattern(2, frame++)));
    usleep(20000);
  }
  for (int i = 0; i < 50; i++) {  // another second of frames into the void
    ASSERT_TRUE(m_client.Send(Pattern(2, frame++)));
    usleep(20000);
  }
  EXPECT_EQ(Count(p.Stderr(), refused), 1) << p.Stderr();
  EXPECT_EQ(Count(p.Stderr(), sending), 1) << p.Stderr();

  CGroupPeer back(port);
  ASSERT_EQ(back.Port(), port);
  bool arrived = false;
  while (Count(p.Stderr(), sending) < 2 && Clock::now() < deadline) {
    ASSERT_TRUE(m_client.Send(Pattern(2, frame++)));
    std::string d;
    uint32_t to = 0;
    arrived = back.Receive(d, to, 20) || arrived;
    usleep(20000);
  }
  EXPECT_TRUE(arrived);
  EXPECT_EQ(Count(p.Stderr(), sending), 2) << p.Stderr();
  EXPECT_EQ(Count(p.Stderr(), refused), 1) << p.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Types, UdpReceiverGone, testing::Values("wled", "ddp", "e131"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

}  // namespace
