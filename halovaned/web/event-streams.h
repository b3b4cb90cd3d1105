#pragma once

// The browsers' streams, of two kinds: event streams (server-sent events) take the
// status once a second, or within a tenth of a second when a command changed it; frame
// streams take the newest output frame when it is due, at most 25 a second, as a binary
// record. A stream holds one event at most: a browser that reads slowly skips frames and
// never makes the server keep more, and one that stops reading holds up nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

// A frame as a frame stream carries it: an 8-byte head (the number of lights in 16 bits,
// the winning source's priority, a zero byte, the server's time in milliseconds in 32
// bits, all little-endian), then red, green and blue a light, in the lights file's order.
void AppendFrameRecord(std::string& out, const _Frame& frame);

class CEventStreams {
 public:
  enum EKind { kEvents, kFrames };
  static constexpr int kMax = 16;  // of each kind
  static constexpr int kSlots = 2 * kMax;
  static constexpr int64_t kFrameGapUs = 40000;  // 25 frames a second
  static constexpr int64_t kStatusGapUs = 1000000;
  static constexpr int64_t kChangeGapUs = 100000;  // a change's status, at most this often

  // A new stream, an event stream's first event the status; -1 when kMax of its kind are
  // open. Its id is below kSlots.
  int Open(int64_t nowUs, EKind kind);
  void Close(int id);
  int Count(EKind kind) const { return m_count[kind]; }
  int Count() const { return m_count[kEvents] + m_count[kFrames]; }

  // Frames are handed over only while a frame stream is open; each is written down at
  // once, since the colours are the mixer's until its next frame.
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
    EKind kind = kEvents;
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

  _Stream m_streams[kSlots];
  int m_count[2] = {0, 0};
  uint64_t m_frame = 0;  // the serial of the newest frame, 0 for none
  bool m_fresh = false;  // it came while a frame stream was open
  // The newest frame's record; written again in place unless a stream still sends from it.
  std::shared_ptr<std::string> m_frameEvent;
  std::shared_ptr<const std::string> m_statusEvent;
  uint64_t m_statusChanges = 0;  // the statuses set for a change
};
