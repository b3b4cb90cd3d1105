#include "grabber-base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_clock.h"
#include "grabber-getimage.h"
#include "test_grabber.h"

static_assert(std::is_base_of_v<CGrabber, CGrabberXGetImage>);
static_assert(std::has_virtual_destructor_v<CGrabber>);

namespace {

const int64_t kStart = 1000000000000;  // microseconds

TEST(GrabberTest, ConstructorZeroesEverythingItDoesNotSet) {
  // Built over garbage, so a field left out of the constructor shows.
  alignas(CTestGrabber) unsigned char storage[sizeof(CTestGrabber)];
  memset(storage, 0xAB, sizeof storage);
  volatile bool stop = false;
  int handle;
  CTestGrabber* g = new (storage) CTestGrabber(&handle, stop, true);

  EXPECT_EQ(g->m_stop, &stop);
  EXPECT_EQ(g->m_timer.m_stopFlag, &stop);
  EXPECT_EQ(g->m_halovane, &handle);
  EXPECT_TRUE(g->m_sync);
  EXPECT_FALSE(g->m_debug);
  EXPECT_TRUE(g->m_error.empty());

  for (const _Bitmap* b : {&g->m_luma, &g->m_chroma}) {
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->stride, 0);
    EXPECT_EQ(b->width, 0);
    EXPECT_EQ(b->height, 0);
  }
  EXPECT_EQ(g->m_videoMap, nullptr);
  EXPECT_EQ(g->m_stbType, 0);
  EXPECT_EQ(g->m_scale, 0);
  EXPECT_EQ(g->m_xres, 0);
  EXPECT_EQ(g->m_yres, 0);
  EXPECT_EQ(g->m_width, 0u);
  EXPECT_EQ(g->m_height, 0u);
  const std::vector<uint8_t> zeros(sizeof g->m_ring, 0);
  EXPECT_EQ(memcmp(g->m_ring, zeros.data(), sizeof g->m_ring), 0);
  EXPECT_EQ(g->m_writeSlot, 0);
  EXPECT_EQ(g->m_timeshift, 0);
  EXPECT_EQ(g->m_pixels, 0);
  EXPECT_EQ(g->m_fps, 0.0);
  EXPECT_EQ(g->m_lastUpdate, 0.0);
  EXPECT_EQ(g->m_lastFrame, 0.0);
  EXPECT_EQ(g->m_frameTimeSum, 0.0);
  EXPECT_EQ(g->m_frameCount, 0);
  EXPECT_EQ(g->m_interval, 0.0);
  EXPECT_EQ(g->m_grabberThread, pthread_t{});
  g->~CTestGrabber();
}

struct SetupCase {
  const char* name;
  double interval;
  int64_t micros;  // -1: the timer stays unprogrammed
};

std::ostream& operator<<(std::ostream& out, const SetupCase& c) {
  return out << c.name;
}

class GrabberSetupTest : public testing::TestWithParam<SetupCase> {};

TEST_P(GrabberSetupTest, ProgramsTheTimerInWholeMicroseconds) {
  const SetupCase& c = GetParam();
  CFakeClock clock(kStart);
  volatile bool stop = false;
  CTestGrabber g(nullptr, stop, true);
  g.m_interval = c.interval;
  g.m_error = "earlier failure";

  EXPECT_TRUE(g.Setup());
  EXPECT_EQ(g.m_timer.m_intervalUs, c.micros);
  EXPECT_TRUE(g.m_error.empty());
  if (c.micros > 0) {
    EXPECT_EQ(g.m_timer.m_lastTick, kStart);
  }

  clock.Advance(10000);
  EXPECT_TRUE(g.Wait());
  if (c.micros > 0) {
    EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{c.micros - 10000});
  } else {
    EXPECT_TRUE(clock.Sleeps().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrabberSetupTest,
    testing::Values(SetupCase{"Default", 0.04, 40000}, SetupCase{"EightyFps", 0.0125, 12500},
                    SetupCase{"RoundsToNearest", 0.0333333, 33333},
                    SetupCase{"RoundsUp", 0.0499996, 50000}, SetupCase{"Zero", 0.0, -1},
                    SetupCase{"Negative", -0.04, -1}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

class GrabberDebugTest : public testing::Test {
 protected:
  GrabberDebugTest() : m_clock(kStart), m_grabber(nullptr, m_stop, true) {
    m_grabber.m_timeshift = 115;
    m_grabber.m_xres = 720;
    m_grabber.m_yres = 576;
  }

  // One frame that took `seconds`; returns what it printed.
  std::string Frame(double seconds) {
    m_clock.Advance(static_cast<int64_t>(seconds * 1000000));
    testing::internal::CaptureStdout();
    m_grabber.UpdateDebug(720, 72);
    return testing::internal::GetCapturedStdout();
  }

  static std::string Line(const char* fps) {
    return std::string("\r ") + fps + "   FPS | timeshift:115 | scaled:72 | res:720x576   ";
  }

  CFakeClock m_clock;
  volatile bool m_stop = false;
  CTestGrabber m_grabber;
};

TEST_F(GrabberDebugTest, FirstWindowClosesWithTheFirstFrameASecondAfterSetDebug) {
  m_grabber.SetDebug();
  EXPECT_TRUE(m_grabber.m_debug);
  EXPECT_EQ(Frame(0.5), Line("0.000000"));
  EXPECT_EQ(Frame(0.25), Line("0.000000"));
  // Three frames in 1.25 s.
  EXPECT_EQ(Frame(0.5), Line("2.400000"));
  EXPECT_EQ(m_grabber.m_frameCount, 0);
  EXPECT_EQ(m_grabber.m_frameTimeSum, 0.0);
  // The figure stays until the next window closes.
  EXPECT_EQ(Frame(0.5), Line("2.400000"));
  // A window closes at exactly one second too.
  EXPECT_EQ(Frame(0.5), Line("2.000000"));
}

TEST_F(GrabberDebugTest, EveryFrameLongerThanASecondClosesAWindow) {
  m_grabber.SetDebug();
  EXPECT_EQ(Frame(1.25), Line("0.800000"));
  EXPECT_EQ(Frame(2.0), Line("0.500000"));
}

TEST_F(GrabberDebugTest, WithoutDebugNothingIsPrintedButTheFiguresMoveOn) {
  m_grabber.m_lastFrame = m_grabber.m_lastUpdate = kStart / 1e6;
  EXPECT_EQ(Frame(0.5), "");
  EXPECT_EQ(m_grabber.m_frameCount, 1);
  EXPECT_EQ(Frame(0.5), "");
  EXPECT_DOUBLE_EQ(m_grabber.m_fps, 2.0);
  EXPECT_EQ(m_grabber.m_frameCount, 0);
}

TEST_F(GrabberDebugTest, StatusLineShowsTheScaledHeightAndTheReportedSize) {
  m_grabber.SetDebug();
  m_grabber.m_timeshift = 135;
  m_grabber.m_xres = 1920;
  m_grabber.m_yres = 1080;
  // The last capture that succeeded was of another width: the line shows what the
  // receiver reports now.
  m_grabber.m_width = 720;
  m_grabber.m_height = 33;
  testing::internal::CaptureStdout();
  m_grabber.UpdateDebug(720, 33);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r 0.000000   FPS | timeshift:135 | scaled:33 | res:1920x1080   ");
}

}  // namespace
