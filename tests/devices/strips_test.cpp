// Strips of up to 2048 LEDs, RGB and RGBW, through every device type to a receiver in
// the test that reads the wire format from the protocol's description: how each type
// splits what does not fit one packet (WLED's start indices, DDP's offsets and its push
// on the last packet, E1.31's consecutive universes, OPC's and Adalight's one message),
// and every byte of the strip, white made as `white` says.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "e131-decode.h"
#include "peers.h"

namespace {

const int kBoundMs = 30000;

struct StripCase {
  const char* name;
  const char* type;
  int lights;
  const char* order;
  const char* white;  // empty: not given (the default, min, for four letters)
  int packets;        // the datagrams (universes) a frame takes; 1 for the stream types
};

// A pseudo-terminal for the Adalight device: its path, and what the server writes.
class CPtyPeer {
 public:
  CPtyPeer() {
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0) {
      fcntl(m_master, F_SETFD, FD_CLOEXEC);
      fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
  }
  ~CPtyPeer() {
    if (m_master >= 0)
      close(m_master);
    if (m_slave >= 0)
      close(m_slave);
  }
  std::string Path() const { return m_slave >= 0 ? ttyname(m_slave) : ""; }
  bool Read(size_t size, std::string& bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bytes.clear();
    char buffer[4096];
    while (bytes.size() < size) {
      pollfd p = {m_master, POLLIN, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0)
        return false;
      const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, size - bytes.size()));
      if (n <= 0)
        return false;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int m_master = -1, m_slave = -1;
};

// A strip of one type behind the server, with the receiver that reads what it sends.
class CStripPeers {
 protected:
  // `lights`: the lines of the lights, `count` of them; `keys` more of the device line's.
  void Open(const StripCase& c, const std::string& lights, size_t count, const std::string& keys) {
    m_case = c;
    m_channels = std::string(c.order).size();
    std::string target;
    const std::string type = c.type;
    if (type == "opc")
      target = "127.0.0.1:" + std::to_string(m_tcp.Port());
    else if (type == "adalight")
      target = m_pty.Path();
    else
      target = "127.0.0.1:" + std::to_string(m_udp.Port());
    std::string line = "device strip " + type + " " + target + " order=" + c.order;
    if (*c.white)
      line += std::string(" white=") + c.white;
    if (type == "e131")
      line += " universe=7";
    ASSERT_TRUE(m_server.Start(lights + line + keys + "\n")) << m_server.Process().Stderr();
    ASSERT_TRUE(m_client.Connect(m_server.Port(), count));
    // A stream opens in the background, and a frame before it is open is dropped: frames
    // go until one has arrived whole, and the test's own start on a message's border.
    if (type == "opc" || type == "adalight") {
      const size_t size = (type == "opc" ? 4 : 6) + m_channels * static_cast<size_t>(c.lights);
      bool accepted = type != "opc", arrived = false;
      std::string m;
      for (int i = 0; i < 100 && !arrived; i++) {
        ASSERT_TRUE(m_client.Send(Pattern(count, 99)));
        accepted = accepted || m_tcp.Accept(300);
        arrived = accepted && (type == "opc" ? m_tcp.Read(size, m, 300) : m_pty.Read(size, m, 300));
      }
      ASSERT_TRUE(arrived);
    }
  }

  // One frame as the receiver of the type reads it: the strip's bytes and the packets
  // they came in, each checked against the type's wire format on the way.
  std::string Receive(int& packets) {
    const StripCase& c = m_case;
    const std::string type = c.type;
    const size_t bytes = m_channels * static_cast<size_t>(c.lights);
    packets = 0;
    if (type == "opc" || type == "adalight") {
      const size_t header = type == "opc" ? 4 : 6;
      std::string m;
      const bool read = type == "opc" ? m_tcp.Read(header + bytes, m, kBoundMs)
                                      : m_pty.Read(header + bytes, m, kBoundMs);
      if (!read)
        return "";
      packets = 1;
      if (type == "opc") {
        EXPECT_EQ(Byte(m, 0), 0);  // channel
        EXPECT_EQ(Byte(m, 1), 0);  // set pixel colours
        EXPECT_EQ(static_cast<size_t>(Word(m, 2)), bytes);
      } else {
        EXPECT_EQ(m.substr(0, 3), "Ada");
        EXPECT_EQ(Word(m, 3), c.lights - 1);
        EXPECT_EQ(Byte(m, 5), Byte(m, 3) ^ Byte(m, 4) ^ 0x55);
      }
      return m.substr(header);
    }
    if (type == "e131") {
      const std::map<int, _E131> got = E131Frame(m_udp, static_cast<size_t>(c.packets), kBoundMs);
      std::string strip;
      int universe = 7;
      const size_t full = m_channels == 4 ? 512 : 510;  // 128 RGBW or 170 RGB LEDs
      for (const auto& u : got) {
        EXPECT_EQ(u.first, universe++) << "universes in a row";
        const bool last = strip.size() + u.second.channels.size() == bytes;
        if (!last) {
          EXPECT_EQ(u.second.channels.size(), full) << "universe " << u.first;
        }
        strip += u.second.channels;
      }
      packets = static_cast<int>(got.size());
      return strip;
    }
    std::string strip(bytes, '?'), d;
    if (type == "wled") {
      // RGB: DNRGB datagrams with the index of their first LED; RGBW: one DRGBW datagram.
      const size_t header = m_channels == 4 ? 2 : 4;
      size_t filled = 0;
      while (filled < bytes && m_udp.Receive(d, kBoundMs)) {
        EXPECT_EQ(Byte(d, 0), m_channels == 4 ? 3 : 4);
        EXPECT_EQ(Byte(d, 1), 2);  // the timeout
        const size_t first = m_channels == 4 ? 0 : static_cast<size_t>(Word(d, 2));
        const size_t size = d.size() - header;
        EXPECT_EQ(size % m_channels, 0u);
        EXPECT_LE(size / m_channels, m_channels == 4 ? 367u : 489u);
        EXPECT_EQ(first * m_channels, filled) << "packets in strip order";
        if (first * m_channels + size > bytes)
          return "";
        strip.replace(first * m_channels, size, d.substr(header));
        filled += size;
        packets++;
      }
      return strip;
    }
    // DDP: byte offsets, RGB or RGBW of 8 bits, the push on the last packet only.
    for (bool pushed = false; !pushed && m_udp.Receive(d, kBoundMs);) {
      pushed = Byte(d, 0) == 0x41;
      EXPECT_TRUE(pushed || Byte(d, 0) == 0x40) << Byte(d, 0);
      EXPECT_EQ(Byte(d, 2), m_channels == 4 ? 0x1B : 0x0B);
      const size_t offset = static_cast<size_t>(Long(d, 4)), length = Word(d, 8);
      EXPECT_EQ(d.size(), 10 + length);
      EXPECT_LE(length, 1440u);
      EXPECT_EQ(offset, 1440u * packets) << "offsets in a row";
      EXPECT_EQ(pushed, offset + length == bytes) << "pushed at " << offset;
      if (offset + length > bytes)
        return "";
      strip.replace(offset, length, d.substr(10));
      packets++;
    }
    return strip;
  }

  StripCase m_case = {};
  size_t m_channels = 3;
  CUdpPeer m_udp;
  CTcpPeer m_tcp;
  CPtyPeer m_pty;
  CServerProcess m_server;
  CFrameClient m_client;
};

class Strips : public CStripPeers, public testing::TestWithParam<StripCase> {
 protected:
  void SetUp() override {
    const StripCase& c = GetParam();
    Open(c, Lights(c.lights), static_cast<size_t>(c.lights), "");
  }
};

TEST_P(Strips, EveryByteInThePacketsItsReceiverExpects) {
  const StripCase& c = GetParam();
  const std::string white = *c.white ? c.white : "min";
  for (int frame = 0; frame < 2; frame++) {
    const Colours colours = Pattern(static_cast<size_t>(c.lights), frame);
    ASSERT_TRUE(m_client.Send(colours));
    int packets = 0;
    const std::string strip = Receive(packets);
    EXPECT_EQ(packets, c.packets) << "frame " << frame;
    ASSERT_EQ(Hex(strip), Hex(Expected(colours, Range(0, c.lights), c.order, white)))
        << "frame " << frame;
  }
  if (std::string(c.type) != "opc" && std::string(c.type) != "adalight") {
    std::string d;
    EXPECT_FALSE(m_udp.Receive(d, 200)) << "a datagram more: " << Hex(d).substr(0, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Strips,
    testing::Values(
        // RGB: where a packet is full, one LED past it, and 2048.
        StripCase{"WledOnePacket", "wled", 489, "rgb", "", 1},
        StripCase{"WledOneMore", "wled", 490, "grb", "", 2},
        StripCase{"Wled2048", "wled", 2048, "bgr", "", 5},
        StripCase{"DdpOnePacket", "ddp", 480, "rgb", "", 1},
        StripCase{"DdpOneMore", "ddp", 481, "gbr", "", 2},
        StripCase{"Ddp2048", "ddp", 2048, "brg", "", 5},
        StripCase{"E131OneUniverse", "e131", 170, "rgb", "", 1},
        StripCase{"E131OneMore", "e131", 171, "rbg", "", 2},
        StripCase{"E131_2048", "e131", 2048, "grb", "", 13},
        StripCase{"OpcOne", "opc", 1, "rgb", "", 1},
        StripCase{"Opc2048", "opc", 2048, "grb", "", 1},
        StripCase{"AdalightOne", "adalight", 1, "bgr", "", 1},
        StripCase{"Adalight2048", "adalight", 2048, "grb", "", 1},
        // RGBW, each way of making white on each type that takes four channels.
        StripCase{"WledRgbwMost", "wled", 367, "grbw", "", 1},
        StripCase{"WledRgbwOff", "wled", 100, "rgbw", "off", 1},
        StripCase{"WledRgbwAdd", "wled", 100, "wrgb", "add", 1},
        StripCase{"DdpRgbwOnePacket", "ddp", 360, "rgbw", "min", 1},
        StripCase{"DdpRgbw2048Off", "ddp", 2048, "grbw", "off", 6},
        StripCase{"DdpRgbw2048Add", "ddp", 2048, "bgrw", "add", 6},
        StripCase{"E131RgbwOneUniverse", "e131", 128, "rgbw", "off", 1},
        StripCase{"E131RgbwOneMore", "e131", 129, "grbw", "add", 2},
        StripCase{"E131Rgbw2048", "e131", 2048, "grbw", "min", 16},
        StripCase{"AdalightRgbwMin", "adalight", 2048, "rgbw", "min", 1},
        StripCase{"AdalightRgbwOff", "adalight", 10, "grbw", "off", 1},
        StripCase{"AdalightRgbwAdd", "adalight", 10, "wbgr", "add", 1}),
    [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

// A layout fed at the bottom with gaps of both forms, and a device whose lights are a list
// of ranges, on each type: which light each LED shows, byte by byte.
class StripLayouts : public CStripPeers, public testing::TestWithParam<StripCase> {
 protected:
  void SetUp() override {
    // From the bottom right clockwise, the bottom's middle two places (gap=2) and the
    // top's first without LEDs: bottom-1 bottom-2 bottom-3 bottom-4 left-1 left-2 top-1
    // top-2 right-1 right-2; offset=2 starts the wire at bottom-3.
    Open(GetParam(),
         "layout top=3 right=2 bottom=6 left=2 start=bottom-right offset=2 gap=2 gap=top:1\n", 10,
         " lights=top-2..left-1,bottom-1,right-2..right-1");
  }
};

TEST_P(StripLayouts, EachLedShowsTheLightItsListNames) {
  // The lights in the wire's order: bottom-3 bottom-4 left-1 left-2 top-1 top-2 right-1
  // right-2 bottom-1 bottom-2; the list backwards from top-2 to left-1, then bottom-1,
  // then right-2 and right-1.
  const std::vector<int> leds = {5, 4, 3, 2, 8, 7, 6};
  for (int frame = 0; frame < 2; frame++) {
    const Colours colours = Pattern(10, frame);
    ASSERT_TRUE(m_client.Send(colours));
    int packets = 0;
    const std::string strip = Receive(packets);
    EXPECT_EQ(packets, 1) << "frame " << frame;
    ASSERT_EQ(Hex(strip), Hex(Expected(colours, leds, GetParam().order))) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, StripLayouts,
                         testing::Values(StripCase{"Wled", "wled", 7, "grb", "", 1},
                                         StripCase{"Ddp", "ddp", 7, "bgr", "", 1},
                                         StripCase{"E131", "e131", 7, "rgb", "", 1},
                                         StripCase{"Opc", "opc", 7, "gbr", "", 1},
                                         StripCase{"Adalight", "adalight", 7, "brg", "", 1}),
                         [](const testing::TestParamInfo<StripCase>& info) {
                           return info.param.name;
                         });

// A calibrated device on each type, byte by byte: 25 LEDs (what is laid eight and four
// at a time, and one more) showing grey 200, warm white 255 147 41 and dark 60 40 20 in
// turn, each LED's channels gained, shaped and cut at min before white is made.
struct CalibratedCase {
  StripCase strip;
  const char* keys;
  const char* sent[3];  // grey, warm white and dark as they leave, in the strip's order
};

void PrintTo(const CalibratedCase& c, std::ostream* os) {
  *os << c.strip.name;
}

class StripCalibration : public CStripPeers, public testing::TestWithParam<CalibratedCase> {
 protected:
  void SetUp() override { Open(GetParam().strip, Lights(25), 25, GetParam().keys); }
};

TEST_P(StripCalibration, EachLedThroughTheDevicesTables) {
  const Colours shown = {{200, 200, 200}, {255, 147, 41}, {60, 40, 20}};
  Colours colours;
  std::string expected;
  for (size_t i = 0; i < 25; i++) {
    colours.push_back(shown[i % 3]);
    expected += GetParam().sent[i % 3];
  }
  ASSERT_TRUE(m_client.Send(colours));
  int packets = 0;
  EXPECT_EQ(Hex(Receive(packets)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StripCalibration,
    testing::Values(
        // The documentation's example; an RGB strip in the frame's own order, which an
        // uncalibrated device sends straight from the frame.
        CalibratedCase{{"DocumentedOnDdp", "ddp", 25, "rgb", "", 1},
                       " green=0.9 blue=0.8 gamma=2.2 min=4",
                       {"95775b", "ff3c00", "0b0000"}},
        // Gains alone: red halved (127.5 rounds up), green doubled up to 255, blue off.
        CalibratedCase{{"GainsOnWled", "wled", 25, "grb", "", 1},
                       " red=0.5 green=2 blue=0",
                       {"ff6400", "ff8000", "501e00"}},
        // Gamma 2 before white: grey 200 is 157 on each, so white alone.
        CalibratedCase{{"GammaOnRgbwMin", "ddp", 25, "grbw", "min", 1},
                       " gamma=2",
                       {"0000009d", "4ef80007", "040c0002"}},
        // min alone: 40 and below sent as 0, 41 as it is.
        CalibratedCase{
            {"MinOnE131", "e131", 25, "rgb", "", 1}, " min=40", {"c8c8c8", "ff9329", "3c0000"}},
        CalibratedCase{{"DocumentedOnRgbwAdd", "adalight", 25, "rgbw", "add", 1},
                       " green=0.9 blue=0.8 gamma=2.2 min=4",
                       {"95775b5b", "ff3c0000", "0b000000"}},
        // A gain, then gamma: red 200 at 0.5 is 100, then 255 * (100 / 255) ^ 2 = 39.
        CalibratedCase{{"GainThenGammaOnOpc", "opc", 25, "bgr", "", 1},
                       " red=0.5 gamma=2",
                       {"9d9d27", "075540", "020604"}}),
    [](const testing::TestParamInfo<CalibratedCase>& info) { return info.param.strip.name; });

// The worked example of the documentation, byte by byte: a warm white through an RGBW
// strip wired GRBW, each way of making white.
TEST(StripsRgbw, TheDocumentedExample) {
  for (const char* white : {"off", "min", "add"}) {
    CUdpPeer ddp;
    CServerProcess server;
    ASSERT_TRUE(server.Start(Lights(1) + "device tv ddp 127.0.0.1:" + std::to_string(ddp.Port()) +
                             " order=grbw white=" + white + "\n"));
    CFrameClient client;
    ASSERT_TRUE(client.Connect(server.Port(), 1));
    ASSERT_TRUE(client.Send({{255, 200, 100}}));
    std::string d;
    ASSERT_TRUE(ddp.Receive(d, kBoundMs));
    const std::map<std::string, std::string> expected = {
        {"off", "c8ff6400"}, {"min", "649b0064"}, {"add", "c8ff6464"}};
    EXPECT_EQ(Hex(d.substr(10)), expected.at(white)) << "white=" << white;
  }
}

}  // namespace
