#include "util/timeutils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_clock.h"

namespace {

using Sleeps = std::vector<int64_t>;

TEST(USleepTest, NothingForZeroOrLess) {
  CFakeClock clock(0);
  volatile bool flag = false;
  USleep(0, &flag);
  USleep(-5, nullptr);
  EXPECT_TRUE(clock.Sleeps().empty());
}

TEST(USleepTest, ShortSleepIsOnePieceWithoutLookingAtTheFlag) {
  CFakeClock clock(0);
  volatile bool flag = true;
  USleep(500000, &flag);
  USleep(1000000, &flag);
  EXPECT_EQ(clock.Sleeps(), (Sleeps{500000, 1000000}));
}

TEST(USleepTest, LongSleepWithFlagIsCutIntoSeconds) {
  CFakeClock clock(0);
  volatile bool flag = false;
  USleep(2500000, &flag);
  EXPECT_EQ(clock.Sleeps(), (Sleeps{1000000, 1000000, 500000}));
}

TEST(USleepTest, LongSleepWithoutFlagIsOnePiece) {
  CFakeClock clock(0);
  USleep(2500000, nullptr);
  EXPECT_EQ(clock.Sleeps(), Sleeps{2500000});
}

TEST(USleepTest, RaisedFlagEndsLongSleepBeforeTheNextPiece) {
  CFakeClock clock(0);
  volatile bool flag = true;
  USleep(2500000, &flag);
  EXPECT_TRUE(clock.Sleeps().empty());

  flag = false;
  clock.OnSleep([&](size_t piece) { flag = piece == 0; });
  USleep(5000000, &flag);
  EXPECT_EQ(clock.Sleeps(), Sleeps{1000000});
}

TEST(USleepTest, PieceCutShortIsMeasuredAgainstTheEnd) {
  CFakeClock clock(0);
  volatile bool flag = false;
  // A signal ends the first piece after 0.3 s: the clock says so, the sleep goes on.
  clock.OnSleep([&](size_t piece) {
    if (piece == 0)
      clock.Advance(-700000);
  });
  USleep(1500000, &flag);
  EXPECT_EQ(clock.Sleeps(), (Sleeps{1000000, 1000000, 200000}));
}

TEST(USleepTest, ClockSetBackDoesNotLengthenTheSleep) {
  CFakeClock clock(0);
  volatile bool flag = false;
  clock.OnSleep([&](size_t piece) {
    if (piece == 0)
      clock.Advance(-25LL * 365 * 24 * 3600 * 1000000);
  });
  USleep(2500000, &flag);
  EXPECT_EQ(clock.Sleeps(), (Sleeps{1000000, 1000000, 500000}));
}

TEST(USleepTest, ClockSetForwardEndsTheSleep) {
  CFakeClock clock(0);
  volatile bool flag = false;
  clock.OnSleep([&](size_t piece) {
    if (piece == 0)
      clock.Advance(3600000000);
  });
  USleep(2500000, &flag);
  EXPECT_EQ(clock.Sleeps(), Sleeps{1000000});
}

TEST(USleepRealTimeTest, RaisedFlagEndsTenSecondSleepWithinAboutASecond) {
  volatile bool flag = false;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flag = true;
  });
  const auto start = std::chrono::steady_clock::now();
  USleep(10000000, &flag);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  raiser.join();
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST(GetTimeUsTest, FollowsTheTimeOfDay) {
  const int64_t a = GetTimeUs();
  const int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  EXPECT_NEAR(static_cast<double>(a), static_cast<double>(wall), 1e6);
}

}  // namespace
