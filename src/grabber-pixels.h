#pragma once

// The two steps of a frame that touch every byte they use: a stripe row of the decoder's
// picture into a plane, and a sample's YCbCr into RGB. bench/'s floor program takes the
// very same steps.

#include <cstdint>
#include <cstring>

const int kStripeWidth = 128;

// A 4-byte word that may alias the bytes of a plane or of picture memory.
typedef uint32_t __attribute__((may_alias)) Word;

// One whole stripe row into a plane, word by word: for so few bytes the C library's copy
// spends more on choosing its way than on copying. Both ends must be word-aligned.
__attribute__((always_inline)) inline void CopyStripeRow(uint8_t* to, const uint8_t* from) {
  Word* out = reinterpret_cast<Word*>(to);
  const Word* in = reinterpret_cast<const Word*>(from);
  for (int k = 0; k < kStripeWidth / 4; k += 16) {
    const Word w0 = in[k], w1 = in[k + 1], w2 = in[k + 2], w3 = in[k + 3];
    const Word w4 = in[k + 4], w5 = in[k + 5], w6 = in[k + 6], w7 = in[k + 7];
    const Word w8 = in[k + 8], w9 = in[k + 9], w10 = in[k + 10], w11 = in[k + 11];
    const Word w12 = in[k + 12], w13 = in[k + 13], w14 = in[k + 14], w15 = in[k + 15];
    out[k] = w0;
    out[k + 1] = w1;
    out[k + 2] = w2;
    out[k + 3] = w3;
    out[k + 4] = w4;
    out[k + 5] = w5;
    out[k + 6] = w6;
    out[k + 7] = w7;
    out[k + 8] = w8;
    out[k + 9] = w9;
    out[k + 10] = w10;
    out[k + 11] = w11;
    out[k + 12] = w12;
    out[k + 13] = w13;
    out[k + 14] = w14;
    out[k + 15] = w15;
  }
}

// 0 to 255: above becomes 255, below 0.
inline int Clamp(int value) {
  if (static_cast<unsigned int>(value) > 255)
    value = value < 0 ? 0 : 255;
  return value;
}

// 13-bit fixed point BT.601: 9535 = 1.164 * 8192 and so on. Each channel 0 to 255; black
// for luma 16 or less, whatever the chroma.
inline void ConvertRgb(int luma, int cb, int cr, int rgb[3]) {
  const int e = 9535 * luma - 152560;
  if (e <= 0) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  cb -= 128;
  cr -= 128;
  rgb[0] = Clamp((e + 16531 * cr) >> 13);
  rgb[1] = Clamp((e - 6660 * cb - 3202 * cr) >> 13);
  rgb[2] = Clamp((e + 13074 * cb) >> 13);
}

// The same as the bytes red, green, blue and 0 of one word.
inline uint32_t Convert(int luma, int cb, int cr) {
  int rgb[3];
  ConvertRgb(luma, cb, cr, rgb);
  const uint8_t bytes[4] = {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                            static_cast<uint8_t>(rgb[2]), 0};
  uint32_t colour;
  std::memcpy(&colour, bytes, 4);
  return colour;
}
