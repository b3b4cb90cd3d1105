#include "event-streams.h"

#include <algorithm>
#include <cstring>

void AppendFrameRecord(std::string& out, const _Frame& frame) {
  const size_t lights = frame.colours.size;
  const uint32_t ms = frame.seconds > 0 ? static_cast<uint32_t>(frame.seconds * 1000 + 0.5) : 0;
  const char head[8] = {static_cast<char>(lights & 0xff),   static_cast<char>(lights >> 8),
                        static_cast<char>(frame.priority),  0,
                        static_cast<char>(ms & 0xff),       static_cast<char>(ms >> 8 & 0xff),
                        static_cast<char>(ms >> 16 & 0xff), static_cast<char>(ms >> 24)};
  out.append(head, sizeof head);
  out.append(reinterpret_cast<const char*>(frame.colours.data), 3 * lights);
}

int CEventStreams::Open(int64_t nowUs, EKind kind) {
  if (m_count[kind] >= kMax)
    return -1;
  for (int id = 0; id < kSlots; id++) {
    _Stream& s = m_streams[id];
    if (s.open)
      continue;
    // Frames are kept only while someone watches: the one from before is old, and the
    // first stream waits for the next.
    if (kind == kFrames && m_count[kFrames] == 0)
      m_fresh = false;
    s = _Stream();
    s.open = true;
    s.kind = kind;
    s.sentFrame = m_fresh ? m_frame - 1 : m_frame;
    s.lastFrameUs = nowUs - kFrameGapUs;
    s.lastStatusUs = nowUs - kStatusGapUs;
    s.statusSeen = m_statusChanges;
    m_count[kind]++;
    return id;
  }
  return -1;
}

void CEventStreams::Close(int id) {
  if (id < 0 || id >= kSlots || !m_streams[id].open)
    return;
  m_count[m_streams[id].kind]--;
  m_streams[id] = _Stream();
}

void CEventStreams::SetFrame(const _Frame& frame) {
  m_frame++;
  m_fresh = true;
  if (!m_frameEvent || m_frameEvent.use_count() > 1)
    m_frameEvent = std::make_shared<std::string>();
  m_frameEvent->clear();
  AppendFrameRecord(*m_frameEvent, frame);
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

size_t CEventStreams::Take(int id, int64_t nowUs, char* buffer, size_t max) {
  if (id < 0 || id >= kSlots || !m_streams[id].open || max == 0)
    return 0;
  _Stream& s = m_streams[id];
  if (!s.out || s.offset >= s.out->size()) {
    s.out.reset();
    s.offset = 0;
    const int64_t statusDue = s.kind == kEvents ? StatusDueUs(s) : -1;
    if (statusDue >= 0 && nowUs >= statusDue) {
      s.out = m_statusEvent;
      s.lastStatusUs = nowUs;
      s.statusSeen = m_statusChanges;
    } else if (s.kind == kFrames && m_frame > s.sentFrame && nowUs >= s.lastFrameUs + kFrameGapUs) {
      s.out = m_frameEvent;
      s.sentFrame = m_frame;
      s.lastFrameUs = nowUs;
    } else {
      s.waiting = true;
      return 0;
    }
  }
  const size_t n = std::min(max, s.out->size() - s.offset);
  std::memcpy(buffer, s.out->data() + s.offset, n);
  s.offset += n;
  if (s.offset == s.out->size())
    s.out.reset();  // the next frame's record may be written where this one was
  return n;
}

int64_t CEventStreams::DueUs(const _Stream& s) const {
  if (s.kind == kEvents)
    return StatusDueUs(s);
  return m_frame > s.sentFrame ? s.lastFrameUs + kFrameGapUs : -1;
}

int64_t CEventStreams::Wake(int64_t nowUs, std::vector<int>& due) {
  int64_t next = -1;
  for (int id = 0; id < kSlots; id++) {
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
  return id >= 0 && id < kSlots && m_streams[id].open && m_streams[id].waiting;
}
