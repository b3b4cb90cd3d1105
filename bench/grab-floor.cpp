// The least work that gives the grab client's light colours, the floor that
// bench/count-instructions.sh counts the client against. Each frame: the stripe rows the
// capture keeps, copied word by word into the planes; each grid cell converted once (a
// cell whose picture row is the one above takes its colour); each cell handed to the
// library, which makes each light's mean and sends the frame. What the client does
// besides, it leaves out: the size files, the register block and the picture window
// are read and mapped once, not each frame; a still picture gives the same colours
// without the delay ring; no pacing, no statistics.
//
//   grab-floor ROOT PORT N FRAMES      ROOT: a simulated receiver (sim/README.md)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grabber-pixels.h"
#include "halovane.h"

namespace {

struct _Picture {
  unsigned int width = 0, height = 0;  // the planes' width, and the rows sampling reads
  int scale = 0;                       // every scale-th row is kept
  int lumaStripe = 0, chromaStripe = 0;
  size_t chromaOffset = 0;  // from the luma base
  const uint8_t* window = nullptr;
  std::vector<uint8_t> luma, chroma;
};

unsigned int HexFile(const std::string& path) {
  unsigned int value = 0;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f || std::fscanf(f, "%x", &value) != 1)
    value = 0;
  if (f)
    std::fclose(f);
  return value;
}

const uint8_t* Map(int fd, uint32_t address, size_t length) {
  const uint32_t page = address & ~4095u;
  void* map = mmap(nullptr, length + (address - page), PROT_READ, MAP_SHARED, fd, page);
  return map == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(map) + (address - page);
}

// The picture's size from the size files and its place from the decoder's registers,
// as the capture reads them (sim/README.md has the register block).
bool Open(const std::string& root, _Picture& p) {
  const unsigned int w = HexFile(root + "/proc/stb/vmpeg/0/xres");
  const unsigned int h = HexFile(root + "/proc/stb/vmpeg/0/yres");
  const int fd = open((root + "/dev/mem").c_str(), O_RDONLY);
  const uint8_t* r = fd >= 0 && w > 0 && h > 0 ? Map(fd, 0x10100000, 100) : nullptr;
  if (!r)
    return false;
  const auto word = [r](int at) {
    return static_cast<uint32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16) | uint32_t(r[at + 3])
                                                                                 << 24;
  };
  const uint32_t lumaBase = word(0x1C) & 0xFFFFFF00u, chromaBase = word(0x20) & 0xFFFFFF00u;
  p.lumaStripe = (r[0x27] | r[0x28] << 8) >> 4;
  p.chromaStripe = (r[0x2B] | r[0x2C] << 8) >> 4;
  p.scale = h >= 1001 ? 32 : h >= 601 ? 16 : h >= 391 ? 8 : 4;
  p.width = w;
  p.height = h / static_cast<unsigned int>(p.scale);
  p.chromaOffset = chromaBase - lumaBase;
  const size_t stripes = (w + kStripeWidth - 1) / kStripeWidth;
  p.window = Map(fd, lumaBase, p.chromaOffset + stripes * p.chromaStripe * kStripeWidth);
  const size_t rows = static_cast<size_t>((p.lumaStripe + p.scale - 1) / p.scale);
  p.luma.resize(w * rows);
  p.chroma.resize(w * rows);
  return p.window != nullptr;
}

// The capture's walk: every scale-th row of each stripe, the offsets running on. Kept a
// function of its own, as the next, so that the count tells the two apart.
__attribute__((noinline)) void CopyStripes(_Picture& p) {
  const size_t step = static_cast<size_t>(p.scale) * kStripeWidth;
  size_t luma = 0, chroma = p.chromaOffset;
  // Words where every row starts on one, as the capture copies them.
  const bool aligned = ((reinterpret_cast<uintptr_t>(p.window) | chroma | p.width) & 3) == 0;
  for (unsigned int x = 0; x < p.width; x += kStripeWidth) {
    const size_t piece = std::min<size_t>(kStripeWidth, p.width - x);
    const bool words = aligned && piece == kStripeWidth;
    size_t to = x;
    for (int r = 0; r < p.lumaStripe; r += p.scale, to += p.width) {
      if (words)
        CopyStripeRow(&p.luma[to], p.window + luma);
      else
        std::memcpy(&p.luma[to], p.window + luma, piece);
      luma += step;
      if (r < p.chromaStripe) {
        if (words)
          CopyStripeRow(&p.chroma[to], p.window + chroma);
        else
          std::memcpy(&p.chroma[to], p.window + chroma, piece);
        chroma += step;
      }
    }
  }
}

// The grid column by column, as the client samples it: each row's offsets once a frame,
// each column's once, a conversion only where the picture row changes.
__attribute__((noinline)) void Sample(const _Picture& p, unsigned int n, void* halovane) {
  struct {
    unsigned int luma, chroma;
    bool again;
  } rows[128];
  const unsigned int width = p.width;
  for (unsigned int j = 0; j < n; j++) {
    const unsigned int y = (j * p.height) / n;
    rows[j] = {y * width, (y / 2) * width, j > 0 && y * width == rows[j - 1].luma};
  }
  const uint8_t* const luma = p.luma.data();
  const uint8_t* const chroma = p.chroma.data();
  int rgb[3] = {0, 0, 0};
  for (unsigned int i = 0; i < n; i++) {
    const unsigned int x = (i * width) / n;
    const uint8_t* const column = luma + x;
    const uint8_t* const pairs = chroma + (x & ~1u);
    const bool cut = (x | 1) >= width;  // an odd width's last pair: its Cr is neutral
    for (unsigned int j = 0; j < n; j++) {
      if (!rows[j].again) {
        const uint8_t* pair = pairs + rows[j].chroma;
        ConvertRgb(column[rows[j].luma], pair[0], cut ? 128 : pair[1], rgb);
      }
      halovane_addpixelxy(halovane, static_cast<int>(i), static_cast<int>(j), rgb);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: grab-floor ROOT PORT N FRAMES\n");
    return 2;
  }
  const int port = std::atoi(argv[2]), frames = std::atoi(argv[4]);
  const unsigned int n = static_cast<unsigned int>(std::min(std::max(std::atoi(argv[3]), 1), 128));
  _Picture picture;
  if (!Open(argv[1], picture)) {
    std::fprintf(stderr, "grab-floor: no picture in %s\n", argv[1]);
    return 1;
  }
  void* h = halovane_init();
  if (!halovane_connect(h, "127.0.0.1", port, 60000000) ||
      !halovane_setscanrange(h, static_cast<int>(n), static_cast<int>(n))) {
    std::fprintf(stderr, "grab-floor: %s\n", halovane_geterror(h));
    return 1;
  }
  for (int frame = 0; frame < frames; frame++) {
    CopyStripes(picture);
    Sample(picture, n, h);
    if (!halovane_sendrgb(h, 1, nullptr)) {
      std::fprintf(stderr, "grab-floor: %s\n", halovane_geterror(h));
      return 1;
    }
  }
  halovane_destroy(h);
  return 0;
}
