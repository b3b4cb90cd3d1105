#pragma once

#include <cstdint>

// Wall-clock time of day in microseconds (seconds * 1000000 + microseconds).
int64_t GetTimeUs();

// One relative sleep, not resumed when a signal cuts it short.
void SleepRelativeUs(int64_t usecs);

// Sleeps `usecs` microseconds. With a stop flag, a sleep of more than one second is cut
// into pieces of at most one second and ends early once the flag is raised.
void USleep(int64_t usecs, volatile bool* stop);

// The clock and the sleep that GetTimeUs and SleepRelativeUs stand for. The program
// always uses the real ones; tests put a simulated clock in their place.
struct STimeSource {
  int64_t (*now)();
  void (*sleep)(int64_t usecs);
};
void SetTimeSource(const STimeSource& source);
void RestoreTimeSource();
