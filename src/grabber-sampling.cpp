// The frame loop: sample the grid, convert, delay through the ring, send, pace.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "grabber-base.h"
#include "halovane-lib.h"

namespace {

// 0 to 255: above becomes 255, below 0.
inline int Clamp(int value) {
  if (static_cast<unsigned int>(value) > 255)
    value = value < 0 ? 0 : 255;
  return value;
}

// 13-bit fixed point BT.601: 9535 = 1.164 * 8192 and so on. The colour as the bytes red,
// green, blue and 0; black for luma 16 or less, whatever the chroma.
inline uint32_t Convert(int luma, int cb, int cr) {
  const int e = 9535 * luma - 152560;
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (e > 0) {
    cb -= 128;
    cr -= 128;
    bytes[0] = static_cast<uint8_t>(Clamp((e + 16531 * cr) >> 13));
    bytes[1] = static_cast<uint8_t>(Clamp((e - 6660 * cb - 3202 * cr) >> 13));
    bytes[2] = static_cast<uint8_t>(Clamp((e + 13074 * cb) >> 13));
  }
  uint32_t colour;
  std::memcpy(&colour, bytes, 4);
  return colour;
}

// A word that may alias the bytes of a ring slot.
typedef uint32_t __attribute__((may_alias)) Word;

// A grid row: where it samples the planes, its number, and whether the row before
// sampled the same.
struct _Row {
  unsigned int luma;
  unsigned int chroma;
  uint8_t j;
  bool again;
};

}  // namespace

int CGrabber::CalcColor(int x, int y) {
  const int luma = m_luma.data[y * static_cast<int>(m_width) + x];
  const int column = x & ~1;
  const uint8_t* pair = m_chroma.data + (y / 2) * static_cast<int>(m_width) + column;
  // An odd width cuts the row's last pair in half: its missing byte is taken as neutral,
  // not read from the next row or past the plane.
  const int cr = column + 1 < static_cast<int>(m_width) ? pair[1] : 128;
  const uint32_t colour = Convert(luma, pair[0], cr);
  uint8_t bytes[4];
  std::memcpy(bytes, &colour, 4);
  return (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
}

inline void CGrabber::RingStep(unsigned int write, unsigned int read, int i, int j, uint32_t colour,
                               int& xs, int& ys) {
  m_slotY[write] = static_cast<uint8_t>(j);
  m_slotX[write] = static_cast<uint8_t>(i);
  xs = m_slotX[read];
  ys = m_slotY[read];
  // Only the colour last written into a slot is ever read back, so a slot keeps just that.
  reinterpret_cast<Word*>(m_ring)[write] = colour;
  m_rgb[0] = m_ring[read][0];
  m_rgb[1] = m_ring[read][1];
  m_rgb[2] = m_ring[read][2];
}

void CGrabber::AddDelayed(int i, int j, int color) {
  const unsigned int write = m_writeSlot;
  const uint8_t bytes[4] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color), 0};
  uint32_t colour;
  std::memcpy(&colour, bytes, 4);
  int xs, ys;
  RingStep(write, (write + 1 - m_timeshift) & 255, i, j, colour, xs, ys);
  m_writeSlot = static_cast<uint8_t>(write + 1);
  halovane_addpixelxy(m_halovane, xs, ys, m_rgb);
}

void CGrabber::SampleFrame(bool captured) {
  if (m_pixels <= 0)
    return;
  const unsigned int n = std::min(static_cast<unsigned int>(m_pixels), kMaxGrid);
  // Nothing the library is handed changes these, so they stay in registers all frame.
  const halovane_addpixelxy_t add = halovane_addpixelxy;
  void* const halovane = m_halovane;
  const unsigned int lag = 1u - m_timeshift;
  unsigned int write = m_writeSlot;
  int xs, ys;

  if (!captured) {
    for (unsigned int i = 0; i < n; i++) {
      for (unsigned int j = 0; j < n; j++) {
        RingStep(write, (write + lag) & 255, static_cast<int>(i), static_cast<int>(j), 0, xs, ys);
        write = (write + 1) & 255;
        add(halovane, xs, ys, m_rgb);
      }
    }
    m_writeSlot = static_cast<uint8_t>(write);
    return;
  }

  // The sample points in unsigned 32-bit arithmetic, each row's once a frame and each
  // column's once: 2N divisions, not 2N². A cell that samples the same row as the one
  // before it (a grid finer than the picture) takes its colour without converting again.
  const unsigned int width = m_width;
  _Row rows[kMaxGrid];
  for (unsigned int j = 0; j < n; j++) {
    const unsigned int y = (j * m_height) / n;
    rows[j] = {y * width, (y / 2) * width, static_cast<uint8_t>(j),
               j > 0 && y * width == rows[j - 1].luma};
  }
  const _Row* const end = rows + n;

  for (unsigned int i = 0; i < n; i++) {
    const unsigned int x = (i * width) / n;
    const uint8_t* const luma = m_luma.data + x;
    const uint8_t* const pair = m_chroma.data + (x & ~1u);
    // An odd width cuts the row's last pair in half: its missing byte is neutral.
    const bool cut = (x | 1) >= width;
    uint32_t colour = 0;
    for (const _Row* row = rows; row != end; row++) {
      if (!row->again) {
        const uint8_t* p = pair + row->chroma;
        colour = Convert(luma[row->luma], p[0], cut ? 128 : p[1]);
      }
      RingStep(write, (write + lag) & 255, static_cast<int>(i), row->j, colour, xs, ys);
      write = (write + 1) & 255;
      add(halovane, xs, ys, m_rgb);
    }
  }
  m_writeSlot = static_cast<uint8_t>(write);
}

void CGrabber::GrabLoop() {
  // Without /dev/mem (or the DMA buffer) no frame could ever show a picture: the grab
  // ends at once and keeps the error, so that the program ends with a failure.
  if (grabber_initialize() != 0) {
    grabber_destroy();
    pthread_exit(nullptr);
  }

  while (!m_terminateGrabber) {
    // The frame under way is still completed in full.
    if (*m_stop)
      m_terminateGrabber = true;

    SampleFrame(grabber_begin(&m_width, &m_height) == 0);

    if (!halovane_sendrgb(m_halovane, m_sync, nullptr)) {
      std::printf("\rError while sending to halovaned...\n");
      std::fflush(stdout);
      m_error = halovane_geterror(m_halovane);
    }

    Wait();
    UpdateDebug(static_cast<int>(m_width), static_cast<int>(m_height));
  }

  m_error.clear();
  grabber_destroy();
  pthread_exit(nullptr);
}
