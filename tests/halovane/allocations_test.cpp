// A send allocates nothing once the first sends are done: counted by this program's own
// operator new, which the library's containers use too.
#include <gtest/gtest.h>

#include "count-new.h"
#include "fixture.h"
#include "halovane.h"

namespace {

// Sends of a full grid with the given options; the allocations of the last `counted`.
// With `bars`, black bars come and go every few sends, so the border changes too.
long AllocationsPerSends(const std::vector<const char*>& options, int counted, bool bars = false) {
  CServerProcess server;
  EXPECT_TRUE(server.Start(""));  // the default 50 lights
  void* h = halovane_init();
  EXPECT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << halovane_geterror(h);
  for (const char* option : options)
    EXPECT_EQ(halovane_setoption(h, -1, option), 1) << halovane_geterror(h);
  const int n = 32;
  halovane_setscanrange(h, n, n);
  auto frame = [h, n, bars](int k) {
    const int bar = bars ? (k / 4) % 3 * 2 : 0;  // rows: 0, 2 or 4 at the top and the bottom
    for (int x = 0; x < n; x++)
      for (int y = 0; y < n; y++) {
        int rgb[3] = {(x * 8 + k) & 255, 40 + y * 6, k & 255};
        if (y < bar || y >= n - bar)
          rgb[0] = rgb[1] = rgb[2] = 0;
        halovane_addpixelxy(h, x, y, rgb);
      }
    return halovane_sendrgb(h, 1, nullptr);
  };
  // Long enough for a delay's history to have grown to what it keeps: with sends 5 ms
  // apart and a delay of 1 ms, two frames.
  for (int k = 0; k < 60; k++) {
    EXPECT_EQ(frame(k), 1) << halovane_geterror(h);
    usleep(5000);
  }
  g_allocations = 0;
  g_counting = true;
  int sent = 0;
  for (int k = 0; k < counted; k++) {
    sent += frame(k);
    usleep(5000);
  }
  g_counting = false;
  EXPECT_EQ(sent, counted) << halovane_geterror(h);
  halovane_destroy(h);
  return g_allocations;
}

TEST(Allocations, NonePerSendWithTheDefaultOptions) {
  EXPECT_EQ(AllocationsPerSends({}, 30), 0);
}

TEST(Allocations, NonePerSendWithShadingSmoothingAndADelay) {
  EXPECT_EQ(AllocationsPerSends({"brightness 0.8", "smoothing 0.5", "delay 1"}, 30), 0);
}

TEST(Allocations, NonePerSendWhileBlackBarsComeAndGo) {
  EXPECT_EQ(AllocationsPerSends({"blackborder-frames 2", "red 0.9", "blue 1.1"}, 30, true), 0);
}

}  // namespace
