#pragma once

// The server's outputs together: every frame to each of them, their descriptors in the
// server's poll, and the lights going dark when clients stop sending.

#include <memory>
#include <vector>

#include "output.h"

class COutputs {
 public:
  // Devices go black once no client has sent a frame for this long; 0: never.
  void SetBlankAfter(int milliseconds) { m_blankAfterUs = milliseconds * int64_t(1000); }
  void Add(std::unique_ptr<COutput> output);

  // A client sent a frame: devices show frames again.
  void Received(int64_t nowUs);
  void Show(const _Frame& frame);

  // Appends the descriptors to watch; Ready hands their events back.
  void Watch(std::vector<pollfd>& fds);
  void Ready(const std::vector<pollfd>& fds, int64_t nowUs);
  // The time of the next thing due, or -1.
  int64_t Service(int64_t nowUs);
  void Stop();
  void Reconfigure(const _Config& config);
  void Describe(_Status& status) const;
  // The devices leave, in order, for a reload to keep or replace; Add brings them back.
  std::vector<std::unique_ptr<COutput>> TakeDevices();

 private:
  std::vector<std::unique_ptr<COutput>> m_outputs;
  std::vector<COutput*> m_watched;
  size_t m_firstFd = 0;
  int64_t m_blankAfterUs = 0;
  int64_t m_lastFrameUs = 0;
  bool m_received = false;
  bool m_blanked = false;
};
