#include "drain-watch.h"

#include <sys/ioctl.h>
#include <termios.h>

void CDrainWatch::Reset(uint64_t written, int64_t nowUs) {
  m_left = written;
  m_sinceUs = nowUs;
  m_waiting = false;
  m_stalled = false;
}

CDrainWatch::EChange CDrainWatch::Check(uint64_t written, long queued, bool pending,
                                        int64_t nowUs) {
  const uint64_t held = queued > 0 ? static_cast<uint64_t>(queued) : 0;
  const uint64_t left = held < written ? written - held : 0;
  m_waiting = pending || held > 0;
  if (left > m_left || !m_waiting) {
    m_left = left;
    m_sinceUs = nowUs;
    if (!m_stalled)
      return kNone;
    m_stalled = false;
    return kFlowing;
  }
  if (m_stalled || nowUs - m_sinceUs < kStallUs)
    return kNone;
  m_stalled = true;
  return kStalled;
}

long QueuedOut(int fd) {
  int queued = 0;
  // TIOCOUTQ is SIOCOUTQ too: a socket answers it as a terminal does.
  if (ioctl(fd, TIOCOUTQ, &queued) != 0)
    return -1;
  return queued;
}
