#include "grabber-base.h"

#include <cmath>
#include <cstdio>

#include "util/timeutils.h"

bool CGrabber::m_terminateGrabber = false;

namespace {

double NowSeconds() {
  return static_cast<double>(GetTimeUs()) / 1000000.0;
}

}  // namespace

CGrabber::CGrabber(void* halovane, volatile bool& stop, bool sync)
    : m_luma{},
      m_chroma{},
      m_videoMap(nullptr),
      m_stbType(0),
      m_stop(&stop),
      m_error(),
      m_halovane(halovane),
      m_scale(0),
      m_xres(0),
      m_yres(0),
      m_width(0),
      m_height(0),
      m_ring{},
      m_writeSlot(0),
      m_timeshift(0),
      m_pixels(0),
      m_debug(false),
      m_fps(0.0),
      m_lastUpdate(0.0),
      m_lastFrame(0.0),
      m_frameTimeSum(0.0),
      m_frameCount(0),
      m_interval(0.0),
      m_timer(&stop),
      m_sync(sync) {}

CGrabber::~CGrabber() {}

bool CGrabber::Setup() {
  if (m_interval > 0.0)
    m_timer.SetInterval(llround(m_interval * 1000000.0));
  m_error.clear();
  return true;
}

bool CGrabber::Wait() {
  if (m_interval > 0.0)
    m_timer.Wait();
  return true;
}

void CGrabber::SetDebug() {
  const double now = NowSeconds();
  m_debug = true;
  m_frameTimeSum = 0.0;
  m_frameCount = 0;
  m_lastFrame = now;
  m_lastUpdate = now;
}

void CGrabber::UpdateDebug(int width, int height) {
  (void)width;  // not shown
  const double now = NowSeconds();
  m_frameTimeSum += now - m_lastFrame;
  m_frameCount++;
  m_lastFrame = now;

  if (now - m_lastUpdate >= 1.0) {
    m_lastUpdate = now;
    m_fps = 1.0 / (m_frameTimeSum / m_frameCount);
    m_frameTimeSum = 0.0;
    m_frameCount = 0;
  }

  if (m_debug) {
    printf("\r %lf   FPS | timeshift:%i | scaled:%i | res:%dx%d   ", m_fps, m_timeshift, height,
           m_xres, m_yres);
    fflush(stdout);
  }
}
