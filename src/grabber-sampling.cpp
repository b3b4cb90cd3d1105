// The frame loop: sample the grid, convert, delay through the ring, send, pace.
#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "grabber-base.h"
#include "halovane-lib.h"

int CGrabber::CalcColor(int x, int y) {
  const int row = y * static_cast<int>(m_width);
  const int luma = m_luma.data[row + x];
  const int column = x & ~1;
  const uint8_t* pair = m_chroma.data + (y / 2) * static_cast<int>(m_width) + column;
  const int cb = pair[0] - 128;
  // An odd width cuts the row's last pair in half: its missing byte is taken as neutral,
  // not read from the next row or past the plane.
  const int cr = column + 1 < static_cast<int>(m_width) ? pair[1] - 128 : 0;

  // 13-bit fixed point BT.601: 9535 = 1.164 * 8192 and so on.
  const int e = 9535 * luma - 152560;
  if (e <= 0)
    return 0;

  auto clamp = [](int value) { return value > 255 ? 255 : (value < 0 ? 0 : value); };
  const int red = clamp((e + 16531 * cr) >> 13);
  const int green = clamp((e - 6660 * cb - 3202 * cr) >> 13);
  const int blue = clamp((e + 13074 * cb) >> 13);
  return (red << 16) | (green << 8) | blue;
}

void CGrabber::AddDelayed(int i, int j, int color) {
  const uint8_t write = m_writeSlot;
  const uint8_t read = static_cast<uint8_t>(write + 1 - m_timeshift);

  m_slotY[write] = static_cast<uint8_t>(j);
  m_slotX[write] = static_cast<uint8_t>(i);
  const int xs = m_slotX[read];
  const int ys = m_slotY[read];

  // Only the colour last written into a slot is ever read back, so a slot keeps just that.
  m_ring[write][0] = static_cast<uint8_t>(color >> 16);
  m_ring[write][1] = static_cast<uint8_t>(color >> 8);
  m_ring[write][2] = static_cast<uint8_t>(color);
  m_rgb[0] = m_ring[read][0];
  m_rgb[1] = m_ring[read][1];
  m_rgb[2] = m_ring[read][2];

  m_writeSlot = static_cast<uint8_t>(write + 1);
  halovane_addpixelxy(m_halovane, xs, ys, m_rgb);
}

void CGrabber::SampleFrame(bool captured) {
  // Column by column; the sample points in unsigned 32-bit arithmetic.
  const unsigned int n = static_cast<unsigned int>(m_pixels);
  for (unsigned int i = 0; i < n; i++) {
    for (unsigned int j = 0; j < n; j++) {
      const int color = captured ? CalcColor(static_cast<int>((i * m_width) / n),
                                             static_cast<int>((j * m_height) / n))
                                 : 0;
      AddDelayed(static_cast<int>(i), static_cast<int>(j), color);
    }
  }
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
