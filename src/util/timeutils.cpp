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

  int64_t now = GetTimeUs();
  const int64_t end = now + usecs;
  while (now < end) {
    if (*stop)
      return;
    const int64_t remaining = end - now;
    SleepRelativeUs(remaining >= 1000000 ? 1000000 : remaining);
    now = GetTimeUs();
  }
}
