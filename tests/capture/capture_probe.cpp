// Runs the real detection and capture against whatever /proc and /dev/mem it is given,
// and prints what it captured: for each frame the result, the size and the luma byte
// and chroma pair at the middle of each eighth of the top row.
//
//   capture-probe [FRAMES [INTERVAL_MS]]

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "test_grabber.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 1;
  const int intervalMs = argc > 2 ? atoi(argv[2]) : 0;
  const char* asan = getenv("ASAN_OPTIONS");
  printf("asan_options=%s\n", asan ? asan : "");

  volatile bool stop = false;
  CTestGrabber grabber(nullptr, stop, true);
  if (grabber.detectBox() != 0)
    return 2;
  printf("type=%d\n", grabber.m_stbType);
  grabber.grabber_initialize();
  for (int f = 0; f < frames; f++) {
    if (f > 0 && intervalMs > 0) {
      const timespec pause = {intervalMs / 1000, (intervalMs % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    unsigned int width = 0, height = 0;
    const int result = grabber.grabber_begin(&width, &height);
    printf("frame=%d result=%d size=%ux%u", f, result, width, height);
    for (int i = 0; result == 0 && i < 8; i++) {
      const unsigned x = width * i / 8 + width / 16;
      const uint8_t* pair = grabber.m_chroma.data + (x & ~1u);
      printf(" %u/%u/%u", grabber.m_luma.data[x], pair[0], pair[1]);
    }
    printf("\n");
    fflush(stdout);
  }
  grabber.grabber_destroy();
  return 0;
}
