// The two leanest ways found to lay an RGBW strip with white=min (white the least of the
// three, taken from each): what the light server's own pass is measured against. Both
// give the bytes the server sends (tests/devices/device-pass_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace floor_rgbw {

// Byte by byte with the strip's order known when compiled (GRBW), so that every address
// is a constant: three loads, the least by two compares and two conditional moves, three
// subtractions, four stores a LED; four LEDs a turn, as the server's pass goes.
inline void LayGrbwByte(uint8_t* out, const uint8_t* in) {
  const unsigned r = in[0], g = in[1], b = in[2];
  unsigned w = r;
  w = g < w ? g : w;
  w = b < w ? b : w;
  out[0] = static_cast<uint8_t>(g - w);
  out[1] = static_cast<uint8_t>(r - w);
  out[2] = static_cast<uint8_t>(b - w);
  out[3] = static_cast<uint8_t>(w);
}

inline void LayGrbwBytes(uint8_t* out, const uint8_t* in, size_t count) {
  for (; count >= 4; count -= 4, in += 12, out += 16) {
    LayGrbwByte(out, in);
    LayGrbwByte(out + 4, in + 3);
    LayGrbwByte(out + 8, in + 6);
    LayGrbwByte(out + 12, in + 9);
  }
  for (; count > 0; count--, in += 3, out += 4)
    LayGrbwByte(out, in);
}

// A word at a time, only for a strip in the frame's own order (RGBW) on a little-endian
// machine: three aligned words hold four lights, and each LED's word is its colour plus
// w * 0x00FEFEFF, which takes w from each of the three bytes (none is smaller than w, so
// nothing borrows) and puts w in the fourth. `count` is a multiple of four.
inline uint32_t RgbwWord(const uint32_t x) {
  uint32_t w = x & 0xFF;
  const uint32_t g = (x >> 8) & 0xFF, b = x >> 16;
  w = g < w ? g : w;
  w = b < w ? b : w;
  return x + w * 0x00FEFEFFu;
}

inline void LayRgbwWords(uint32_t* out, const uint32_t* in, size_t count) {
  for (; count >= 4; count -= 4, in += 3, out += 4) {
    const uint32_t a = in[0], b = in[1], c = in[2];
    out[0] = RgbwWord(a & 0xFFFFFF);
    out[1] = RgbwWord((a >> 24) | ((b & 0xFFFF) << 8));
    out[2] = RgbwWord((b >> 16) | ((c & 0xFF) << 16));
    out[3] = RgbwWord(c >> 8);
  }
}

}  // namespace floor_rgbw
