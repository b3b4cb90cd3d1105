// A light client for the benchmarks: sends exactly FRAMES frames of a moving picture on a
// GRID by GRID scan range, one every INTERVAL milliseconds, in sync, then ends.
//
//   frame-sender PORT FRAMES INTERVAL GRID
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "halovane.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: frame-sender PORT FRAMES INTERVAL GRID\n");
    return 2;
  }
  const int port = std::atoi(argv[1]), frames = std::atoi(argv[2]);
  const int intervalMs = std::atoi(argv[3]), grid = std::atoi(argv[4]);
  void* h = halovane_init();
  if (!halovane_connect(h, "127.0.0.1", port, 5000000) || !halovane_setscanrange(h, grid, grid)) {
    std::fprintf(stderr, "frame-sender: %s\n", halovane_geterror(h));
    return 1;
  }
  for (int frame = 0; frame < frames; frame++) {
    for (int y = 0; y < grid; y++)
      for (int x = 0; x < grid; x++) {
        int rgb[3] = {(x * 4 + frame) & 255, (y * 4) & 255, (x + y + 3 * frame) & 255};
        halovane_addpixelxy(h, x, y, rgb);
      }
    if (!halovane_sendrgb(h, 1, nullptr)) {
      std::fprintf(stderr, "frame-sender: %s\n", halovane_geterror(h));
      return 1;
    }
    usleep(static_cast<useconds_t>(intervalMs) * 1000);
  }
  halovane_destroy(h);
  return 0;
}
