#pragma once

// Whether the bytes given to a stream (a TCP device, a serial port) leave it. A device
// that accepts but never reads lets the system's queue fill and then takes nothing more:
// while something waits, the bytes that have left (those written less those the system
// still holds) must grow, or after a while the device is failing.

#include <cstddef>
#include <cstdint>

class CDrainWatch {
 public:
  static constexpr int64_t kStallUs = 2000000;
  enum EChange { kNone, kStalled, kFlowing };

  // A new connection: nothing waits.
  void Reset(uint64_t written, int64_t nowUs);
  // `written`: every byte handed to the descriptor so far; `queued`: what the system
  // still holds of them (-1 when it does not tell); `pending`: part of a frame waits
  // to be written.
  EChange Check(uint64_t written, long queued, bool pending, int64_t nowUs);
  // Whether a look can tell anything new: with nothing waiting, nothing pending and
  // nothing written since, the system's queue was empty and still is, so Check would
  // only say kNone. The server's loop asks on every pass; the look is a system call.
  bool Due(uint64_t written, bool pending) const {
    return m_waiting || pending || written != m_left;
  }
  bool Waiting() const { return m_waiting; }
  bool Stalled() const { return m_stalled; }

 private:
  uint64_t m_left = 0;     // the bytes that had left at the last sign of progress
  int64_t m_sinceUs = 0;   // that sign's time
  bool m_waiting = false;  // something waited at the last check
  bool m_stalled = false;
};

// The bytes the system still holds of what was written to `fd` (a socket's unsent and
// unacknowledged ones, a terminal's output queue); -1 when it does not tell.
long QueuedOut(int fd);
