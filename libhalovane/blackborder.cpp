#include "blackborder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using protocol::_Rgb;

namespace {

inline bool Lit(const _Rgb& c, unsigned int limit) {
  return (c.r > limit) | (c.g > limit) | (c.b > limit);
}

// The top bit of each byte of `w` above `limit` (at most 127) set: adding `carry` to its low
// seven bits reaches it.
inline uint32_t Above(uint32_t w, uint32_t carry) {
  return (((w & 0x7f7f7f7fu) + carry) | w) & 0x80808080u;
}

template <bool kAligned>
inline uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, kAligned ? __builtin_assume_aligned(p, 4) : p, 4);
  return w;
}

// Out of the loop, so that the loop does not work it out for every four words.
__attribute__((noinline)) bool AnyAbove(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                        uint32_t carry) {
  return (Above(a, carry) | Above(b, carry) | Above(c, carry) | Above(d, carry)) != 0;
}

// Whether the bytes from `p` to `last`, a multiple of 16, are all at most the limit.
template <bool kAligned>
bool WordsBlack(const uint8_t* p, const uint8_t* last, uint32_t carry) {
  for (; p != last; p += 16) {
    const uint32_t a = Word<kAligned>(p), b = Word<kAligned>(p + 4), c = Word<kAligned>(p + 8),
                   d = Word<kAligned>(p + 12);
    // No byte of the four words is above the same byte of their union: bars that are black
    // or nearly so pass on this test alone.
    if (Above(a | b | c | d, carry) && AnyAbove(a, b, c, d, carry))
      return false;
  }
  return true;
}

// A row is black when every byte of it is.
bool RowBlack(const _Rgb* row, int width, unsigned int limit) {
  static_assert(sizeof(_Rgb) == 3, "cells are packed bytes");
  const uint8_t* p = &row->r;
  const uint8_t* const end = p + 3 * static_cast<size_t>(width);
  const uint8_t* const last = end - (end - p) % 16;
  const uint32_t carry = (0x7fu - limit) * 0x01010101u;
  if (!((reinterpret_cast<uintptr_t>(p) & 3) == 0 ? WordsBlack<true>(p, last, carry)
                                                  : WordsBlack<false>(p, last, carry)))
    return false;
  for (p = last; p != end; p++)
    if (*p > limit)
      return false;
  return true;
}

bool ColumnBlack(const _Rgb* top, int width, int rows, unsigned int limit) {
  for (int y = 0; y < rows; y++, top += width)
    if (Lit(*top, limit))
      return false;
  return true;
}

// Bars on both sides, alike within one cell and one more for every 16 of the side. A
// client's sample points need not lie in the middle of its cells: halovane-grab samples a
// 1080-line picture no lower than row 1024, so its grid sees a film's bottom bar up to a
// sixteenth of the side thinner than the top one. Each bar keeps its own count.
void Symmetric(int& a, int& b, int side) {
  if (a == 0 || b == 0 || std::abs(a - b) > 1 + (side + 15) / 16)
    a = b = 0;
}

}  // namespace

bool CBlackBorder::SetOptions(const _BorderOptions& options) {
  if (options == m_options)
    return false;
  const bool thresholdChanged = options.thresholdMillionths != m_options.thresholdMillionths;
  m_options = options;
  // At most 500000 millionths: the product fits in 32 bits.
  m_limit = static_cast<unsigned int>(options.thresholdMillionths) * 255u / 1000000u;
  if (thresholdChanged)
    m_count = 0;  // what was pending was seen through another threshold
  if (options.enabled)
    return false;
  const bool hadBorder = m_inForce != _Border();
  Reset();
  return hadBorder;
}

void CBlackBorder::Reset() {
  m_inForce = _Border();
  m_pending = _Border();
  m_count = 0;
}

bool CBlackBorder::Edges(const _Rgb* cells, int width, int height, _Border& e) const {
  e = _Border();
  while (e.top < height && RowBlack(cells + static_cast<size_t>(e.top) * width, width, m_limit))
    e.top++;
  if (e.top == height)
    return false;
  // Row e.top holds a lit cell, so each of these scans ends before it.
  while (RowBlack(cells + static_cast<size_t>(height - 1 - e.bottom) * width, width, m_limit))
    e.bottom++;
  const int rows = height - e.top - e.bottom;
  const _Rgb* first = cells + static_cast<size_t>(e.top) * width;
  while (ColumnBlack(first + e.left, width, rows, m_limit))
    e.left++;
  while (ColumnBlack(first + (width - 1 - e.right), width, rows, m_limit))
    e.right++;
  return true;
}

bool CBlackBorder::NearlyBlack(const _Rgb* cells, int width, int height, const _Border& e) const {
  const int most = width * height / kBlackShare;
  int lit = 0;
  for (int y = e.top; y < height - e.bottom; y++) {
    const _Rgb* row = cells + static_cast<size_t>(y) * width;
    for (const _Rgb *c = row + e.left, *end = row + (width - e.right); c != end; c++)
      if (Lit(*c, m_limit) && ++lit > most)
        return false;
  }
  return true;
}

bool CBlackBorder::Update(const std::vector<_Rgb>& cells, int width, int height) {
  if (!m_options.enabled || width <= 0 || height <= 0 ||
      cells.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return false;
  _Border edges;
  if (!Edges(cells.data(), width, height, edges))
    return false;  // all black: a fade, a change of scene
  _Border candidate = edges;
  Symmetric(candidate.top, candidate.bottom, height);
  Symmetric(candidate.left, candidate.right, width);
  // Most sends show the border in force with nothing pending: they need no more looking.
  if (candidate == m_inForce && m_count == 0)
    return false;
  if (NearlyBlack(cells.data(), width, height, edges))
    return false;
  if (candidate == m_inForce) {
    m_count = 0;  // the change did not hold
    return false;
  }
  if (m_count > 0 && candidate == m_pending) {
    m_count++;
  } else {
    m_pending = candidate;
    m_count = 1;
  }
  if (m_count < m_options.frames)
    return false;
  m_inForce = candidate;
  m_count = 0;
  return true;
}
