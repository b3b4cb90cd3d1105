// The frame loop: sample the grid, convert, delay through the ring, send, pace.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "grabber-base.h"
#include "grabber-pixels.h"
#include "halovane-lib.h"

namespace {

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

inline void CGrabber::RingStep(unsigned int at, unsigned int lagBytes, int i, int j, int red,
                               int green, int blue, halovane_addpixelxy_t add, void* halovane) {
  unsigned char* const ring = reinterpret_cast<unsigned char*>(m_ring);
  _Slot* const in = reinterpret_cast<_Slot*>(ring + at);
  in->rgb[0] = red;
  in->rgb[1] = green;
  in->rgb[2] = blue;
  in->x = static_cast<uint8_t>(i);
  in->y = static_cast<uint8_t>(j);
  _Slot* const out = reinterpret_cast<_Slot*>(ring + ((at + lagBytes) & kRingMask));
  add(halovane, out->x, out->y, out->rgb);
}

void CGrabber::AddDelayed(int i, int j, int color) {
  RingStep(m_writeSlot * sizeof(_Slot), (1u - m_timeshift) * sizeof(_Slot), i, j,
           (color >> 16) & 255, (color >> 8) & 255, color & 255, halovane_addpixelxy, m_halovane);
  m_writeSlot++;
}

void CGrabber::SampleFrame(bool captured) {
  if (m_pixels <= 0)
    return;
  const unsigned int n = std::min(static_cast<unsigned int>(m_pixels), kMaxGrid);
  // Nothing the library is handed changes these, so they stay in registers all frame.
  const halovane_addpixelxy_t add = halovane_addpixelxy;
  void* const halovane = m_halovane;
  const unsigned int lagBytes = (1u - m_timeshift) * sizeof(_Slot);
  unsigned int at = m_writeSlot * sizeof(_Slot);

  // The sample points in unsigned 32-bit arithmetic, each row's once a frame and each
  // column's once: 2N divisions, not 2N². A cell that samples the same row as the one
  // before it (a grid finer than the picture) takes its colour without converting again;
  // without a picture every cell takes the black a column starts with.
  const unsigned int width = m_width;
  _Row rows[kMaxGrid];
  for (unsigned int j = 0; j < n; j++) {
    const unsigned int y = (j * m_height) / n;
    rows[j] = captured ? _Row{y * width, (y / 2) * width, static_cast<uint8_t>(j),
                              j > 0 && y * width == rows[j - 1].luma}
                       : _Row{0, 0, static_cast<uint8_t>(j), true};
  }
  const _Row* const end = rows + n;

  for (unsigned int i = 0; i < n; i++) {
    const unsigned int x = (i * width) / n;
    const uint8_t* const luma = captured ? m_luma.data + x : nullptr;
    const uint8_t* const pair = captured ? m_chroma.data + (x & ~1u) : nullptr;
    // An odd width cuts the row's last pair in half: its missing byte is neutral.
    const bool cut = (x | 1) >= width;
    int red = 0, green = 0, blue = 0;  // of the last row converted, for those that repeat it
    for (const _Row* row = rows; row != end; row++) {
      if (!row->again) {
        const uint8_t* p = pair + row->chroma;
        int rgb[3];
        ConvertRgb(luma[row->luma], p[0], cut ? 128 : p[1], rgb);
        red = rgb[0];
        green = rgb[1];
        blue = rgb[2];
      }
      RingStep(at, lagBytes, static_cast<int>(i), row->j, red, green, blue, add, halovane);
      at = (at + sizeof(_Slot)) & kRingMask;
    }
  }
  m_writeSlot = static_cast<uint8_t>(at / sizeof(_Slot));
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
