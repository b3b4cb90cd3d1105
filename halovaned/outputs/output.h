#pragma once

// Where the frames of light colours go: the record, the preview and the devices, each
// behind this one interface. Nothing here may block: the server's loop calls it between
// its clients.

#include <poll.h>

#include <cstdint>
#include <vector>

#include "colours.h"

// The earlier of two times due, -1 meaning none.
inline int64_t Earliest(int64_t a, int64_t b) {
  if (a < 0)
    return b;
  return b < 0 || a < b ? a : b;
}

// One output frame: a colour for every configured light, in configuration order, where
// the mixer has it: an output that wants the colours after Show returns keeps what it needs.
struct _Frame {
  int64_t nowUs = 0;   // the server's monotonic clock
  double seconds = 0;  // since the server started
  int priority = 0;    // the winning source's
  _Colours colours;
  bool powerOff = false;  // black because the power is off: a device may let go instead
};

struct _Config;
struct _Status;

class COutput {
 public:
  virtual ~COutput() = default;

  virtual void Show(const _Frame& frame) = 0;
  // Lights that a client has left: devices show black, the others ignore it.
  virtual void Blank(int64_t nowUs) { (void)nowUs; }
  virtual bool IsDevice() const { return false; }

  // At most one descriptor to watch, with the events wanted; -1 for none.
  virtual int Watch(short& events) {
    (void)events;
    return -1;
  }
  // The events on the descriptor that Watch gave; `fd` tells whether it is still the one.
  virtual void Ready(int fd, short revents, int64_t nowUs) {
    (void)fd;
    (void)revents;
    (void)nowUs;
  }
  // Does what has fallen due (a held frame, a reconnection); the time of the next
  // thing due, or -1 for none.
  virtual int64_t Service(int64_t nowUs) {
    (void)nowUs;
    return -1;
  }
  // The server stops on a signal.
  virtual void Stop() {}
  // The lights file was read again (the lights, the devices, the allow lines may differ).
  virtual void Reconfigure(const _Config& config) { (void)config; }
  // What this output adds to the server's state, such as home automation its link
  // (`_ControlStatus::mqtt`).
  virtual void Describe(_Status& status) const { (void)status; }
};
