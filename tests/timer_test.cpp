#include "util/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_clock.h"

namespace {

const int64_t kInterval = 40000;
const int64_t kStart = 1000000000000;

struct WaitCase {
  const char* name;
  int64_t callAfterTick;  // microseconds from the previous tick to the call of Wait
  int64_t tickMoves;      // expected advance of m_lastTick
  int64_t sleeps;         // expected sleep, 0 for none
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) {
  return out << c.name;
}

class TimerWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(TimerWaitTest, MovesTheTickAndSleepsExactly) {
  const WaitCase& c = GetParam();
  CFakeClock clock(kStart);
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  EXPECT_EQ(timer.m_lastTick, kStart);

  clock.Advance(c.callAfterTick);
  timer.Wait();

  EXPECT_EQ(timer.m_lastTick, kStart + c.tickMoves);
  if (c.sleeps > 0)
    EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{c.sleeps});
  else
    EXPECT_TRUE(clock.Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerWaitTest,
                         testing::Values(WaitCase{"Early", 10000, 40000, 30000},
                                         WaitCase{"OnTick", 40000, 40000, 0},
                                         WaitCase{"BehindButUnderTwo", 119999, 40000, 0},
                                         WaitCase{"ThreeBehindSkipsTwo", 120000, 80000, 0},
                                         WaitCase{"FiveBehindSkipsFour", 200000, 160000, 0},
                                         WaitCase{"ClockBackTwoAhead", -40000, 40000, 80000}),
                         [](const testing::TestParamInfo<WaitCase>& info) {
                           return info.param.name;
                         });

TEST(TimerTest, ClockSetBackFarResetsTheTick) {
  CFakeClock clock(kStart);
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  clock.Advance(-80000);  // the next tick would lie 120 ms ahead
  timer.Wait();
  EXPECT_EQ(timer.m_lastTick, kStart - 80000);
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{80000});
}

TEST(TimerTest, ClockJumpingYearsAheadIsCaughtUpInOneStep) {
  // A box that booted with a stale clock gets the broadcast time: 25 years on. And a
  // jump no interval-by-interval catch-up would finish within hours.
  for (int64_t jump : {25LL * 365 * 24 * 3600 * 1000000 + 7000, 1LL << 60}) {
    CFakeClock clock(kStart);
    CTimer timer(nullptr);
    timer.SetInterval(kInterval);
    clock.Advance(jump);
    timer.Wait();
    const int64_t now = kStart + jump;
    // Whole intervals on from the old tick, less than two intervals behind the clock.
    EXPECT_EQ((timer.m_lastTick - kStart) % kInterval, 0);
    EXPECT_GT(timer.m_lastTick, now - 2 * kInterval);
    EXPECT_LE(timer.m_lastTick, now - kInterval);
    EXPECT_TRUE(clock.Sleeps().empty());
    // Then back on schedule.
    timer.Wait();
    timer.Wait();
    EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{timer.m_lastTick - now});
  }
}

TEST(TimerTest, ClockJumpingYearsBackSleepsTwoIntervalsAtMost) {
  CFakeClock clock(kStart);
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  const int64_t back = kStart - 25LL * 365 * 24 * 3600 * 1000000;
  clock.Advance(back - kStart);
  timer.Wait();
  EXPECT_EQ(timer.m_lastTick, back);
  // Four ticks in three intervals, and on schedule from there.
  for (int i = 0; i < 3; i++)
    timer.Wait();
  EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{2 * kInterval, kInterval}));
  EXPECT_EQ(timer.m_lastTick, back + 3 * kInterval);
}

TEST(TimerTest, LongestIntervalStaysInRange) {
  // The longest interval the command line lets through (1e12 s), a day late and a day
  // early: nothing may overflow.
  const int64_t longest = 1000000000000000000;
  for (int64_t late : {86400000000LL, -86400000000LL}) {
    CFakeClock clock(kStart);
    CTimer timer(nullptr);
    timer.SetInterval(longest);
    clock.Advance(late);
    timer.Wait();
    EXPECT_EQ(timer.m_lastTick, kStart + longest);
    EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{longest - late});
  }
}

TEST(TimerTest, LateCallsRunWithoutSleepUntilTheScheduleIsMet) {
  CFakeClock clock(kStart);
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  clock.Advance(110000);  // 2.75 intervals late
  timer.Wait();           // tick at +40 ms, no sleep
  timer.Wait();           // tick at +80 ms, no sleep
  timer.Wait();           // tick at +120 ms, sleeps 10 ms
  EXPECT_EQ(timer.m_lastTick, kStart + 120000);
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{10000});
}

TEST(TimerTest, ResetAndConstructorState) {
  CFakeClock clock(kStart);
  volatile bool flag = false;
  CTimer timer(&flag);
  EXPECT_EQ(timer.m_intervalUs, -1);
  EXPECT_EQ(timer.m_stopFlag, &flag);
  clock.Advance(5);
  timer.Reset();
  EXPECT_EQ(timer.m_lastTick, kStart + 5);
}

}  // namespace
