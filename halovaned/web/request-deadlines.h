#pragma once

// A request must arrive whole, its head and its body, within a time of its connection's
// start, or a longer one of the answer before it on that connection (which may stay idle
// a while first): a client that sends a byte now and then holds its connection that long
// and no longer. (The library's own timeout counts only silence, so a slow sender would
// keep a connection for good.) Pure: the connections are only names here.

#include <cstdint>
#include <vector>

struct MHD_Connection;

class CRequestDeadlines {
 public:
  CRequestDeadlines(int64_t firstUs, int64_t nextUs, unsigned connections);

  // A connection starts, its first request due: the context that names it in the calls
  // below (the library keeps it as the socket's); null beyond `connections`.
  void* Started(MHD_Connection* connection, int64_t nowUs);
  void Closed(void* context);
  // Its request is in: no deadline while it is answered.
  void Arrived(void* context);
  // Its answer is done: the next request is due.
  void Answered(void* context, int64_t nowUs);

  // The connections whose request is late at `nowUs`, each once; the next deadline, or -1.
  int64_t Late(int64_t nowUs, std::vector<MHD_Connection*>& late);

 private:
  struct _Slot {
    MHD_Connection* connection = nullptr;
    int64_t dueUs = -1;  // -1: none
  };

  void Due(_Slot& slot, int64_t dueUs);

  const int64_t m_firstUs;  // of a connection's first request, from its start
  const int64_t m_nextUs;   // of a later one, from the answer before it
  std::vector<_Slot> m_slots;
  int64_t m_earliestUs = -1;  // no deadline is earlier; a look then may find none due
};
