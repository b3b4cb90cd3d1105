#include "util/timeutils.h"

#include <sys/time.h>
#include <time.h>

namespace {

int64_t RealNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void RealSleep(int64_t usecs) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(usecs / 1000000);
  ts.tv_nsec = static_cast<long>((usecs % 1000000) * 1000);
  nanosleep(&ts, nullptr);
}

STimeSource g_timeSource = {RealNow, RealSleep};

}  // namespace

int64_t GetTimeUs() {
  return g_timeSource.now();
}

void SleepRelativeUs(int64_t usecs) {
  g_timeSource.sleep(usecs);
}

void SetTimeSource(const STimeSource& source) {
  g_timeSource = source;
}

void RestoreTimeSource() {
  g_timeSource = {RealNow, RealSleep};
}

void USleep(int64_t usecs, volatile bool* stop) {
  if (usecs <= 0)
    return;

  if (!stop || usecs <= 1000000) {
    SleepRelativeUs(usecs);
    return;
  }

  // Measured against the clock, so that a piece cut short by a signal is slept again; a
  // clock set back counts the piece as slept, so that the sleep never grows with the jump.
  int64_t remaining = usecs;
  int64_t now = GetTimeUs();
  while (remaining > 0) {
    if (*stop)
      return;
    const int64_t piece = remaining >= 1000000 ? 1000000 : remaining;
    SleepRelativeUs(piece);
    const int64_t later = GetTimeUs();
    remaining -= later >= now ? later - now : piece;
    now = later;
  }
}
