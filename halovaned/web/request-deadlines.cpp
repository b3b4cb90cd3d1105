#include "request-deadlines.h"

#include "output.h"

CRequestDeadlines::CRequestDeadlines(int64_t firstUs, int64_t nextUs, unsigned connections)
    : m_firstUs(firstUs), m_nextUs(nextUs), m_slots(connections) {}

void CRequestDeadlines::Due(_Slot& slot, int64_t dueUs) {
  slot.dueUs = dueUs;
  m_earliestUs = Earliest(m_earliestUs, dueUs);
}

void* CRequestDeadlines::Started(MHD_Connection* connection, int64_t nowUs) {
  for (_Slot& s : m_slots) {
    if (s.connection)
      continue;
    s.connection = connection;
    Due(s, nowUs + m_firstUs);
    return &s;
  }
  return nullptr;
}

void CRequestDeadlines::Closed(void* context) {
  if (context)
    *static_cast<_Slot*>(context) = _Slot();
}

void CRequestDeadlines::Arrived(void* context) {
  if (context)
    static_cast<_Slot*>(context)->dueUs = -1;
}

void CRequestDeadlines::Answered(void* context, int64_t nowUs) {
  if (context)
    Due(*static_cast<_Slot*>(context), nowUs + m_nextUs);
}

int64_t CRequestDeadlines::Late(int64_t nowUs, std::vector<MHD_Connection*>& late) {
  if (m_earliestUs < 0 || nowUs < m_earliestUs)
    return m_earliestUs;
  m_earliestUs = -1;
  for (_Slot& s : m_slots) {
    if (!s.connection || s.dueUs < 0)
      continue;
    if (nowUs >= s.dueUs) {
      s.dueUs = -1;
      late.push_back(s.connection);
    } else {
      m_earliestUs = Earliest(m_earliestUs, s.dueUs);
    }
  }
  return m_earliestUs;
}
