// What goes to the E1.31 port itself: multicast to each universe's group, and a real
// receiver, OLA's olad, showing our universes from a start channel, in a colour order,
// at our priority, choosing the higher priority of two sources, seeing the end of a
// stream and the same CID after a restart. Cases here share the port, so none runs
// beside another (the CTest lock e131-port).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

#include "e131-decode.h"
#include "e131/cid.h"
#include "olad.h"
#include "peers.h"

using testing::HasSubstr;

namespace {

const int kBoundMs = 30000;

// Multicast goes to 239.255.HI.LO of each universe on the E1.31 port; the test joins the
// groups of universes that no other test uses.
TEST(E131Port, MulticastGoesToEachUniversesGroup) {
  const int universe = 40000 + getpid() % 20000;
  CGroupPeer peer(5568);
  std::string error;
  for (int u = universe; u <= universe + 1; u++)
    if (!peer.Join(0xEFFF0000u | static_cast<uint32_t>(u), error))
      GTEST_SKIP() << "no multicast here: " << error;
  CServerProcess server;
  ASSERT_TRUE(server.Start(Lights(15) + "device tv e131 multicast per-universe=10 universe=" +
                           std::to_string(universe) + "\n"));
  CFrameClient client;
  ASSERT_TRUE(client.Connect(server.Port(), 15));
  const Colours colours = Pattern(15);
  ASSERT_TRUE(client.Send(colours));
  const std::string leds = Expected(colours, Range(0, 15));
  std::map<int, std::string> got;
  std::string d;
  uint32_t to = 0;
  while (got.size() < 2 && peer.Receive(d, to, kBoundMs)) {
    _E131 p;
    if (!DecodeE131(d, p) || p.universe < universe || p.universe > universe + 1)
      continue;  // another test's packet to the port
    EXPECT_EQ(to, 0xEFFF0000u | static_cast<uint32_t>(p.universe));
    got[p.universe] = Hex(p.channels);
  }
  EXPECT_EQ(got, (std::map<int, std::string>{{universe, Hex(leds.substr(0, 30))},
                                             {universe + 1, Hex(leds.substr(30))}}));
}

// olad for one test, reached by unicast to 127.0.0.1 or by multicast; a test skips only
// when olad can't be had here.
#define START_OLAD(olad, ...)                                                   \
  do {                                                                          \
    std::string why;                                                            \
    const COlad::EStart started = (olad).Start({__VA_ARGS__}, GetParam(), why); \
    if (started == COlad::kUnavailable)                                         \
      GTEST_SKIP() << why;                                                      \
    ASSERT_EQ(started, COlad::kReady) << why;                                   \
  } while (0)

class Olad : public testing::TestWithParam<bool> {};

TEST_P(Olad, ShowsTwoUniversesFromAStartChannelInTheColourOrderAtOurPriority) {
  const int universe = FirstUniverse(2);
  COlad olad;
  START_OLAD(olad, universe, universe + 1);
  CServerProcess server;
  // 250 LEDs from channel 4: 169 in the first universe (channels 4 to 510), 81 in the next.
  ASSERT_TRUE(server.Start(Lights(250) + "device tv e131 " + olad.Target() + " universe=" +
                           std::to_string(universe) + " channel=4 order=grb priority=150\n"))
      << server.Process().Stderr();
  CFrameClient client;
  ASSERT_TRUE(client.Connect(server.Port(), 250));
  for (int frame = 0; frame < 2; frame++) {
    const Colours colours = Pattern(250, frame);
    ASSERT_TRUE(client.Send(colours));
    const std::string leds = Expected(colours, Range(0, 250), "grb");
    EXPECT_TRUE(olad.WaitFor(universe, 150, "000000" + Hex(leds.substr(0, 169 * 3)), kBoundMs))
        << olad.Seen().substr(0, 3000);
    EXPECT_TRUE(olad.WaitFor(universe + 1, 150, Hex(leds.substr(169 * 3)), kBoundMs))
        << olad.Seen().substr(0, 3000);
  }
}

// An RGBW strip through olad: 128 LEDs of four channels a universe, three in a row,
// the white made from the colours.
TEST_P(Olad, ShowsAnRgbwStripIn128LedUniverses) {
  const int universe = FirstUniverse(3);
  COlad olad;
  START_OLAD(olad, universe, universe + 1, universe + 2);
  CServerProcess server;
  ASSERT_TRUE(server.Start(Lights(300) + "device tv e131 " + olad.Target() +
                           " universe=" + std::to_string(universe) + " order=grbw priority=150\n"))
      << server.Process().Stderr();
  CFrameClient client;
  ASSERT_TRUE(client.Connect(server.Port(), 300));
  const Colours colours = Pattern(300, 4);
  ASSERT_TRUE(client.Send(colours));
  const std::string leds = Expected(colours, Range(0, 300), "grbw", "min");
  for (int u = 0; u < 3; u++)
    EXPECT_TRUE(olad.WaitFor(universe + u, 150, Hex(leds.substr(512 * u, 512)), kBoundMs))
        << "universe " << universe + u << ": " << olad.Seen().substr(0, 3000);
}

// Two servers on one universe: olad shows the one of priority 150, not a mix of the two;
// when it stops, its end of stream hands the universe to the one of priority 100 at once,
// and started again it comes back under the same CID.
TEST_P(Olad, TakesTheHigherPrioritySeesTheEndOfTheStreamAndTheSameCidAgain) {
  const int universe = FirstUniverse(1);
  COlad olad;
  START_OLAD(olad, universe);
  const std::string line = " e131 " + olad.Target() + " universe=" + std::to_string(universe);
  CServerProcess back;
  ASSERT_TRUE(back.Start(Lights(10) + "rate 25\ndevice back" + line + " priority=100\n"));
  CFrameClient backClient;
  ASSERT_TRUE(backClient.Connect(back.Port(), 10));
  const Colours dim = Pattern(10, 5);
  ASSERT_TRUE(backClient.Send(dim, false));  // the server repeats it 25 times a second
  const std::string backHex = Hex(Expected(dim, Range(0, 10)));
  ASSERT_TRUE(olad.WaitFor(universe, 100, backHex, kBoundMs)) << olad.Log();

  const Colours bright = Pattern(10, 9);
  const std::string frontHex = Hex(Expected(bright, Range(0, 10), "bgr"));
  for (int run = 0; run < 2; run++) {
    CServerProcess front;
    ASSERT_TRUE(front.Start(Lights(10) + "device front" + line + " priority=150 order=bgr\n"));
    CFrameClient frontClient;
    ASSERT_TRUE(frontClient.Connect(front.Port(), 10));
    olad.Mark();
    ASSERT_TRUE(frontClient.Send(bright));
    ASSERT_TRUE(olad.WaitFor(universe, 150, frontHex, kBoundMs)) << olad.Log();
    olad.Mark();  // from here on olad shows the front server's colours
    front.Process().Signal(SIGTERM);
    ASSERT_TRUE(front.Process().WaitExit(kBoundMs));
    // Without the end of stream olad would wait 2.5 s for the source to time out.
    EXPECT_TRUE(olad.WaitFor(universe, 100, backHex, kBoundMs)) << olad.Log();
  }
  uint8_t cid[16];
  DeviceCid(HostIdentity(), "front", cid);
  const std::string log = olad.Log();
  const std::string ended =
      "CID " + UuidText(cid) + " sent a termination for universe " + std::to_string(universe);
  size_t endings = 0;
  for (size_t at = log.find(ended); at != std::string::npos; at = log.find(ended, at + 1))
    endings++;
  EXPECT_EQ(endings, 2u) << log;
  // Every source olad ever added: the two servers' CIDs, the same one for both runs.
  std::set<std::string> sources;
  const std::string added = "Added new E1.31 source: ";
  for (size_t at = log.find(added); at != std::string::npos; at = log.find(added, at + 1))
    sources.insert(log.substr(at + added.size(), 36));
  EXPECT_EQ(sources.size(), 2u) << log;
  EXPECT_EQ(sources.count(UuidText(cid)), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Targets, Olad, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Multicast" : "Unicast";
                         });

}  // namespace
