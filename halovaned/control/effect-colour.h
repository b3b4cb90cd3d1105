#pragma once

// Integer colour arithmetic for the effects, cheap on a receiver's MIPS core: hues in
// 1536 steps (256 between each two of red, yellow, green, cyan, blue and magenta) and
// levels of 0 to 255.

#include <cstdint>

#include "protocol.h"

const int kHues = 1536;

// The pure colour of a hue in [0, kHues).
inline protocol::_Rgb HueRgb(int hue) {
  const uint8_t f = static_cast<uint8_t>(hue & 255);
  const uint8_t u = static_cast<uint8_t>(255 - f);
  switch (hue >> 8) {
    case 0:
      return {255, f, 0};
    case 1:
      return {u, 255, 0};
    case 2:
      return {0, 255, f};
    case 3:
      return {0, u, 255};
    case 4:
      return {f, 0, 255};
    default:
      return {255, 0, u};
  }
}

// `rgb` at `level` / 255 of its brightness, rounded.
inline protocol::_Rgb Dimmed(protocol::_Rgb rgb, unsigned level) {
  return {static_cast<uint8_t>((rgb.r * level + 127) / 255),
          static_cast<uint8_t>((rgb.g * level + 127) / 255),
          static_cast<uint8_t>((rgb.b * level + 127) / 255)};
}

// From `a` (at 0) to `b` (at 256) by `f`.
inline protocol::_Rgb Mixed(protocol::_Rgb a, protocol::_Rgb b, int f) {
  return {static_cast<uint8_t>(a.r + (((b.r - a.r) * f) >> 8)),
          static_cast<uint8_t>(a.g + (((b.g - a.g) * f) >> 8)),
          static_cast<uint8_t>(a.b + (((b.b - a.b) * f) >> 8))};
}

// How far `us` is into a repeating period of `periodUs`, in [0, steps): one 64-bit
// division a frame, never one a light.
inline int Phase(int64_t us, int64_t periodUs, int steps) {
  if (periodUs <= 0 || us <= 0)
    return 0;
  return static_cast<int>(us % periodUs * steps / periodUs);
}

// Seconds as whole microseconds, at least one.
inline int64_t Microseconds(double seconds) {
  const int64_t us = static_cast<int64_t>(seconds * 1e6 + 0.5);
  return us > 0 ? us : 1;
}
