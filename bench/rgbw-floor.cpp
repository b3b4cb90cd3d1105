// An RGBW strip of 2000 lights laid FRAMES times by one of the lean forms of
// bench/rgbw-floor.h, for bench/count-instructions.sh to count beside the server's pass.
// Four frames of different colours take turns, so no frame is the one before it.
//
//   rgbw-floor bytes|words FRAMES
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rgbw-floor.h"

namespace {

constexpr size_t kLights = 2000;
constexpr int kFrames = 4;

uint32_t g_in[kFrames][kLights * 3 / 4];
uint32_t g_out[kLights];

// Not inlined nor specialised for the arrays they are given: the byte form must not learn
// that its LEDs are words apart, which a strip's packet does not promise either.
__attribute__((noipa)) void Bytes(uint32_t* out, const uint32_t* in) {
  floor_rgbw::LayGrbwBytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in),
                           kLights);
}

__attribute__((noipa)) void Words(uint32_t* out, const uint32_t* in) {
  floor_rgbw::LayRgbwWords(out, in, kLights);
}

}  // namespace

int main(int argc, char** argv) {
  const bool words = argc == 3 && std::strcmp(argv[1], "words") == 0;
  if (argc != 3 || (!words && std::strcmp(argv[1], "bytes") != 0)) {
    std::fprintf(stderr, "usage: rgbw-floor bytes|words FRAMES\n");
    return 2;
  }
  uint32_t seed = 12345;
  for (auto& frame : g_in)
    for (uint32_t& word : frame)
      word = seed = seed * 1103515245u + 12345u;
  const long frames = std::atol(argv[2]);
  for (long n = 0; n < frames; n++)
    (words ? Words : Bytes)(g_out, g_in[n % kFrames]);
  // One byte of the last frame, so that the work is not thrown away.
  std::printf("%u\n", static_cast<unsigned>(g_out[kLights / 2] & 0xFF));
  return 0;
}
