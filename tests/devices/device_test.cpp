// What every device does, on a clock of the test's: it keeps to its rate (a frame due
// exactly on its interval goes out), tells a stream whose bytes stop leaving, and logs a
// device that keeps changing its state once a minute with a count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "drain-watch.h"
#include "state-log.h"

using testing::ElementsAre;

namespace {

// Its LEDs in one packet; each send keeps the red of the first and of the last LED.
class CRecordingDevice : public CDevice {
 public:
  explicit CRecordingDevice(const _DeviceConfig& config)
      : CDevice(config), m_packet(3 * config.leds.size()) {
    Place(m_packet.data(), 0, config.leds.size());
  }
  std::vector<int> sent, last;
  bool leaves = true;  // what the link makes of it
  // Whether a piece of the packet lies in [begin, end).
  bool PacketIn(const void* begin, const void* end) const {
    for (size_t k = 0; k < PacketParts(0); k++)
      if (Packet(0)[k].iov_base >= begin && Packet(0)[k].iov_base < end)
        return true;
    return false;
  }

 private:
  bool Send() override {
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < PacketParts(0); k++) {
      const uint8_t* part = static_cast<const uint8_t*>(Packet(0)[k].iov_base);
      bytes.insert(bytes.end(), part, part + Packet(0)[k].iov_len);
    }
    sent.push_back(bytes[0]);
    last.push_back(bytes[bytes.size() - 3]);
    return leaves;
  }

  std::vector<uint8_t> m_packet;
};

_DeviceConfig Leds(int rate, int leds = 1) {
  _DeviceConfig c;
  c.name = "tv";
  c.type = "wled";
  for (int i = 0; i < leds; i++)
    c.leds.push_back(i);
  c.rate = rate;
  return c;
}

void Show(CDevice& device, const std::vector<protocol::_Rgb>& colours, int64_t nowUs) {
  _Frame frame;
  frame.nowUs = nowUs;
  frame.colours = colours;
  device.Show(frame);
}

void Show(CDevice& device, int red, int64_t nowUs, size_t lights = 1) {
  std::vector<protocol::_Rgb> colours(lights);
  for (protocol::_Rgb& c : colours)
    c.r = static_cast<uint8_t>(red);
  Show(device, colours, nowUs);
}

// At 25 frames a second a frame is due 40 ms after the last one sent: one a microsecond
// early is held, and the newest held one goes out when it falls due.
TEST(DeviceRate, AFrameDueExactlyOnItsIntervalIsSent) {
  CRecordingDevice device(Leds(25));
  Show(device, 1, 1000000);
  Show(device, 2, 1039999);
  Show(device, 3, 1040000);
  EXPECT_THAT(device.sent, ElementsAre(1, 3));
  Show(device, 4, 1050000);
  Show(device, 5, 1060000);
  EXPECT_EQ(device.Service(1079999), 1080000);
  EXPECT_THAT(device.sent, ElementsAre(1, 3));
  EXPECT_EQ(device.Service(1080000), -1);
  EXPECT_THAT(device.sent, ElementsAre(1, 3, 5));
  EXPECT_EQ(device.Service(2000000), -1);  // nothing held: nothing sent twice
  EXPECT_THAT(device.sent, ElementsAre(1, 3, 5));
  Show(device, 6, 2000000);
  EXPECT_THAT(device.sent, ElementsAre(1, 3, 5, 6));
}

TEST(DeviceRate, WithoutARateEveryFrameGoesOut) {
  CRecordingDevice device(Leds(0));
  for (int i = 0; i < 5; i++)
    Show(device, i, 1000 + i);
  EXPECT_THAT(device.sent, ElementsAre(0, 1, 2, 3, 4));
  EXPECT_EQ(device.FramesSent(), 5u);
}

// A frame the link could not send (no connection yet, the last one still going out) is
// no frame sent.
TEST(DeviceRate, OnlyFramesThatLeftAreCounted) {
  CRecordingDevice device(Leds(0));
  device.leaves = false;
  Show(device, 1, 1000);
  Show(device, 2, 2000);
  device.leaves = true;
  Show(device, 3, 3000);
  EXPECT_THAT(device.sent, ElementsAre(1, 2, 3));
  EXPECT_EQ(device.FramesSent(), 1u);
}

// LEDs in the frame's own order go out from the frame itself; a frame held back for the
// rate goes out as it was shown, though the frame's storage is gone by then.
TEST(DeviceRate, AHeldFrameKeepsItsColoursPastItsShow) {
  CRecordingDevice device(Leds(25, 40));
  Show(device, 10, 1000000, 40);
  Show(device, 20, 1010000, 40);  // held: its colours die with Show's vector
  Show(device, 0, 1020000, 3);    // fewer colours than LEDs, held as well
  Show(device, 30, 1030000, 40);
  EXPECT_EQ(device.Service(1040000), -1);
  EXPECT_THAT(device.sent, ElementsAre(10, 30));
  EXPECT_THAT(device.last, ElementsAre(10, 30));
  Show(device, 40, 1080000, 3);  // due, the lights it lacks black
  EXPECT_THAT(device.sent, ElementsAre(10, 30, 40));
  EXPECT_THAT(device.last, ElementsAre(10, 30, 0));
  // Sent from the frame, and once sent no piece of the packet points into it any more.
  const std::vector<protocol::_Rgb> frame(40, protocol::_Rgb{50, 0, 0});
  Show(device, frame, 1200000);
  EXPECT_THAT(device.sent, ElementsAre(10, 30, 40, 50));
  EXPECT_FALSE(device.PacketIn(frame.data(), frame.data() + frame.size()));
}

// One step of a stream: what was written so far, what the system holds of it, whether
// part of a frame waits, the time, and what the watch must say.
struct DrainStep {
  uint64_t written;
  long queued;
  bool pending;
  int64_t atUs;
  CDrainWatch::EChange change;
};

void Walk(const std::vector<DrainStep>& steps) {
  CDrainWatch watch;
  watch.Reset(0, 0);
  for (size_t i = 0; i < steps.size(); i++) {
    const DrainStep& s = steps[i];
    EXPECT_EQ(watch.Check(s.written, s.queued, s.pending, s.atUs), s.change) << "step " << i;
  }
}

const int64_t kStall = CDrainWatch::kStallUs;

TEST(DrainWatch, BytesThatStopLeavingForTwoSecondsAreAStall) {
  // Held by the system, nothing leaves: a stall at two seconds, said once; it flows as
  // soon as some leave.
  Walk({{1000, 1000, false, 0, CDrainWatch::kNone},
        {1000, 1000, false, kStall - 1, CDrainWatch::kNone},
        {1000, 1000, true, kStall, CDrainWatch::kStalled},
        {1000, 1000, true, 3 * kStall, CDrainWatch::kNone},
        {1000, 999, true, 3 * kStall + 1, CDrainWatch::kFlowing},
        {1000, 999, true, 4 * kStall, CDrainWatch::kNone},
        {1000, 999, true, 4 * kStall + 1, CDrainWatch::kStalled},
        {1000, 0, false, 4 * kStall + 2, CDrainWatch::kFlowing}});
}

TEST(DrainWatch, ASlowStreamOrAnIdleOneIsNoStall) {
  // The queue stays full, but as much leaves as is written.
  std::vector<DrainStep> slow;
  for (int i = 0; i < 10; i++)
    slow.push_back({1000u + 100u * i, 1000, true, i * kStall, CDrainWatch::kNone});
  Walk(slow);
  // Nothing waits for a long time, then a frame goes out whole.
  Walk({{0, 0, false, 0, CDrainWatch::kNone},
        {0, 0, false, 10 * kStall, CDrainWatch::kNone},
        {500, 500, false, 10 * kStall + 1, CDrainWatch::kNone},
        {500, 0, false, 11 * kStall, CDrainWatch::kNone}});
}

TEST(DrainWatch, WhereTheSystemDoesNotTellTheFrameThatWaitsCounts) {
  Walk({{300, -1, true, 0, CDrainWatch::kNone},
        {300, -1, true, kStall, CDrainWatch::kStalled},
        {600, -1, false, kStall + 1, CDrainWatch::kFlowing}});
}

// The state log's clock and lines, the test's.
int64_t g_nowUs = 0;
std::vector<std::string> g_lines;
int64_t Now() {
  return g_nowUs;
}
void Line(const std::string& text) {
  g_lines.push_back(text);
}

class StateLog : public testing::Test {
 protected:
  void SetUp() override {
    g_nowUs = 1000000;
    g_lines.clear();
  }
};

const int64_t kMinute = CStateLog::kMinuteUs;

TEST_F(StateLog, EachChangeOnceAndNeverTheSameStateTwice) {
  CStateLog log("pixels", Now, Line);
  log.Fail("cannot connect");
  log.Fail("cannot connect");
  log.Set("connected");
  log.Fail("lost");
  log.Set("connected");  // back once: still a line of its own
  EXPECT_THAT(g_lines, ElementsAre("device pixels: cannot connect", "device pixels: connected",
                                   "device pixels: lost", "device pixels: connected"));
  EXPECT_EQ(log.State(), "connected");
  EXPECT_FALSE(log.Failing());
  EXPECT_EQ(log.LastError(), "lost");
  EXPECT_EQ(log.Service(g_nowUs), -1);
}

// A peer that takes the connection and drops it every second: four lines, then one a
// minute with the count and the state it is in; a quiet minute ends the counting.
TEST_F(StateLog, ADeviceThatKeepsDroppingIsCountedOnceAMinute) {
  CStateLog log("pixels", Now, Line);
  for (int i = 0; i < 60; i++) {
    log.Set("connected");
    g_nowUs += 500000;
    log.Fail("lost");
    g_nowUs += 500000;
    EXPECT_EQ(log.State(), "lost");  // the web view sees every change
    EXPECT_TRUE(log.Failing());
  }
  EXPECT_THAT(g_lines, ElementsAre("device pixels: connected", "device pixels: lost",
                                   "device pixels: connected", "device pixels: lost"));
  const int64_t started = 1000000 + 2 * 1000000;  // the third "connected"
  EXPECT_EQ(log.Service(g_nowUs), started + kMinute);
  log.Set("connected");
  EXPECT_EQ(log.Service(started + kMinute), started + 2 * kMinute);
  ASSERT_EQ(g_lines.size(), 5u);
  EXPECT_EQ(g_lines[4],
            "device pixels: changed state 117 more times in the last minute, not logged one by "
            "one; now: connected");
  // It stays connected: nothing to tell at the next minute, and the next change is a
  // line again.
  EXPECT_EQ(log.Service(started + 2 * kMinute), -1);
  EXPECT_EQ(g_lines.size(), 5u);
  g_nowUs = started + 2 * kMinute + 1;
  log.Fail("lost");
  EXPECT_EQ(g_lines.back(), "device pixels: lost");
}

}  // namespace
