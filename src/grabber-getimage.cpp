#include "grabber-getimage.h"

#include <cstdio>

#include "halovane-lib.h"
#include "util/misc.h"

CGrabberXGetImage::CGrabberXGetImage(void* halovane, volatile bool& stop, bool sync)
    : CGrabber(halovane, stop, sync) {}

CGrabberXGetImage::~CGrabberXGetImage() {}

int CGrabberXGetImage::StartGrabLoop() {
  StartThread();
  const int joined = JoinThread();
  if (joined != 0)
    return joined;
  // A loop that has run clears its error text; one left means the capture could not
  // even start.
  return m_error.empty() ? 0 : 1;
}

void CGrabberXGetImage::Process() {
  halovane_setscanrange(m_halovane, m_pixels, m_pixels);
  m_fps = 0.0;

  if (m_stbType == 0) {
    std::printf("\rSTB type unknown.... exit..");
    std::fflush(stdout);
    *m_stop = true;
    return;
  }

  if (m_stbType == 4) {
    // The grab goes on, so the lights stay black rather than show an old picture; the
    // user must know why, and what else to do.
    PrintError(
        "the picture of a Brcm7335 can't be grabbed: where its decoder keeps the picture is "
        "not known, so the lights stay black. Stop halovane-grab on this receiver, or start "
        "it with -p 255 so that other clients drive the lights.");
  }

  if (m_debug) {
    std::printf("\n- Set Debugmode\n");
    std::printf("- Set scanrange to halovaned, Width:%i * Height:%i\n", m_pixels, m_pixels);
    std::printf("\n");
  }

  GrabLoop();
}

void CGrabberXGetImage::Process2() {}

void CGrabberXGetImage::ExtendedSetup() {}
