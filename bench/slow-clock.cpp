// Preloaded into a program counted under the emulator's block log, which runs it far
// slower than a box would: its CLOCK_MONOTONIC runs SLOW_CLOCK_FACTOR times slower than
// the real one, so that the timeouts it keeps (the library's connect and reply) allow for
// the emulator. A setting of the count (bench/count-instructions.sh), not of the product;
// bench/stage-count.py leaves its instructions out, as it does the receiver's redirect.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {

using ClockFunction = int (*)(clockid_t, timespec*);

ClockFunction g_real = nullptr;
long long g_factor = 1;
long long g_startNs = 0;

long long Ns(const timespec& t) {
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

__attribute__((constructor)) void Start() {
  g_real = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, "clock_gettime"));
  const char* factor = std::getenv("SLOW_CLOCK_FACTOR");
  g_factor = factor ? std::atoll(factor) : 1;
  timespec now = {};
  if (g_real && g_real(CLOCK_MONOTONIC, &now) == 0)
    g_startNs = Ns(now);
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  const int rc = g_real ? g_real(id, ts) : -1;
  if (rc != 0 || id != CLOCK_MONOTONIC || g_factor <= 1)
    return rc;
  const long long ns = g_startNs + (Ns(*ts) - g_startNs) / g_factor;
  ts->tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts->tv_nsec = static_cast<long>(ns % 1000000000LL);
  return 0;
}
