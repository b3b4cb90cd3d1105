#include "event-streams.h"

#include <algorithm>
#include <cstring>

#include "state-json.h"

int CEventStreams::Open(int64_t nowUs) {
  for (int id = 0; id < kMax; id++) {
    _Stream& s = m_streams[id];
    if (s.open)
      continue;
    // Frames are kept only while someone watches: the one from before is old, and the
    // first stream waits for the next.
    if (m_count == 0)
      m_fresh = false;
    s = _Stream();
    s.open = true;
    s.sentFrame = m_fresh ? m_frame - 1 : m_frame;
    s.lastFrameUs = nowUs - kFrameGapUs;
    s.lastStatusUs = nowUs - kStatusGapUs;
    s.statusSeen = m_statusChanges;
    m_count++;
    return id;
  }
  return -1;
}

void CEventStreams::Close(int id) {
  if (id < 0 || id >= kMax || !m_streams[id].open)
    return;
  m_streams[id] = _Stream();
  m_count--;
}

void CEventStreams::SetFrame(const _Frame& frame) {
  m_frame++;
  m_fresh = true;
  m_frameUs = frame.nowUs;
  m_seconds = frame.seconds;
  m_priority = frame.priority;
  if (frame.colours)
    m_colours.assign(frame.colours->begin(), frame.colours->end());
}

void CEventStreams::SetStatus(const std::string& json, bool changed) {
  m_statusEvent = std::make_shared<const std::string>("event: status\ndata: " + json + "\n\n");
  if (changed)
    m_statusChanges++;
}

int64_t CEventStreams::StatusDueUs(const _Stream& s) const {
  if (!m_statusEvent)
    return -1;
  return s.lastStatusUs + (s.statusSeen != m_statusChanges ? kChangeGapUs : kStatusGapUs);
}

std::shared_ptr<const std::string> CEventStreams::FrameEvent() {
  if (m_eventFrame != m_frame || !m_frameEvent) {
    _Frame frame;
    frame.nowUs = m_frameUs;
    frame.seconds = m_seconds;
    frame.priority = m_priority;
    frame.colours = &m_colours;
    // The last event's storage is written again unless a stream still sends from it.
    m_frameEvent.reset();
    if (!m_frameStore || m_frameStore.use_count() > 1)
      m_frameStore = std::make_shared<std::string>();
    std::string& event = *m_frameStore;
    event.assign("event: colours\ndata: ");
    AppendColoursJson(event, frame);
    event += "\n\n";
    m_frameEvent = m_frameStore;
    m_eventFrame = m_frame;
  }
  return m_frameEvent;
}

size_t CEventStreams::Take(int id, int64_t nowUs, char* buffer, size_t max) {
  if (id < 0 || id >= kMax || !m_streams[id].open || max == 0)
    return 0;
  _Stream& s = m_streams[id];
  if (!s.out || s.offset >= s.out->size()) {
    s.out.reset();
    s.offset = 0;
    const int64_t statusDue = StatusDueUs(s);
    if (statusDue >= 0 && nowUs >= statusDue) {
      s.out = m_statusEvent;
      s.lastStatusUs = nowUs;
      s.statusSeen = m_statusChanges;
    } else if (m_frame > s.sentFrame && nowUs >= s.lastFrameUs + kFrameGapUs) {
      s.out = FrameEvent();
      s.sentFrame = m_frame;
      s.lastFrameUs = nowUs;
    } else {
      s.waiting = true;
      return 0;
    }
  }
  const size_t n = std::min(max, s.out->size() - s.offset);
  // In pieces of 4 KiB: larger blocks the C library copies with a string instruction,
  // which callgrind (bench/) counts once a byte, ten times what the copy costs.
  for (size_t done = 0; done < n; done += 4096)
    std::memcpy(buffer + done, s.out->data() + s.offset + done, std::min<size_t>(4096, n - done));
  s.offset += n;
  return n;
}

int64_t CEventStreams::DueUs(const _Stream& s) const {
  int64_t due = StatusDueUs(s);
  if (m_frame > s.sentFrame)
    due = Earliest(due, s.lastFrameUs + kFrameGapUs);
  return due;
}

int64_t CEventStreams::Wake(int64_t nowUs, std::vector<int>& due) {
  int64_t next = -1;
  for (int id = 0; id < kMax; id++) {
    _Stream& s = m_streams[id];
    if (!s.open || !s.waiting)
      continue;
    const int64_t at = DueUs(s);
    if (at >= 0 && at <= nowUs) {
      s.waiting = false;
      due.push_back(id);
    } else {
      next = Earliest(next, at);
    }
  }
  return next;
}

bool CEventStreams::Waiting(int id) const {
  return id >= 0 && id < kMax && m_streams[id].open && m_streams[id].waiting;
}
