#pragma once

// The browsers' event streams (server-sent events): each takes the newest output frame
// when it is due, at most 25 a second, and the status once a second, or within a tenth
// of a second when a command changed it. A stream holds one
// event at most: a browser that reads slowly skips frames and never makes the server
// keep more, and one that stops reading holds up nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

class CEventStreams {
 public:
  static constexpr int kMax = 16;
  static constexpr int64_t kFrameGapUs = 40000;  // 25 frames a second
  static constexpr int64_t kStatusGapUs = 1000000;
  static constexpr int64_t kChangeGapUs = 100000;  // a change's status, at most this often

  // A new stream, its first event the status; -1 when kMax are open.
  int Open(int64_t nowUs);
  void Close(int id);
  int Count() const { return m_count; }

  // Frames are handed over only while a stream is open.
  void SetFrame(const _Frame& frame);
  // `changed`: a command changed it, so it is due sooner than the once a second.
  void SetStatus(const std::string& json, bool changed = false);

  // Copies at most `max` bytes of the stream's next event into `buffer`; 0 when nothing
  // is due, and the stream waits until Wake hands it back.
  size_t Take(int id, int64_t nowUs, char* buffer, size_t max);
  // The waiting streams that have something due at `nowUs` (no longer waiting); the
  // time the next one has, or -1.
  int64_t Wake(int64_t nowUs, std::vector<int>& due);
  bool Waiting(int id) const;

 private:
  struct _Stream {
    bool open = false;
    bool waiting = false;
    uint64_t sentFrame = 0;
    int64_t lastFrameUs = 0;
    int64_t lastStatusUs = 0;
    uint64_t statusSeen = 0;  // the changes it has had the status of
    std::shared_ptr<const std::string> out;
    size_t offset = 0;
  };

  int64_t DueUs(const _Stream& s) const;
  int64_t StatusDueUs(const _Stream& s) const;  // -1: no status yet
  std::shared_ptr<const std::string> FrameEvent();

  _Stream m_streams[kMax];
  int m_count = 0;
  uint64_t m_frame = 0;  // the serial of the newest frame, 0 for none
  bool m_fresh = false;  // it came while a stream was open
  int64_t m_frameUs = 0;
  double m_seconds = 0;
  int m_priority = 0;
  std::vector<protocol::_Rgb> m_colours;
  std::shared_ptr<const std::string> m_frameEvent;  // of m_eventFrame
  std::shared_ptr<std::string> m_frameStore;        // the same, to be written
  uint64_t m_eventFrame = 0;
  std::shared_ptr<const std::string> m_statusEvent;
  uint64_t m_statusChanges = 0;  // the statuses set for a change
};
