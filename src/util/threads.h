#pragma once

#include <pthread.h>

// Gives an object two worker threads: the grabber thread runs Process(), the sender
// thread Process2(). A handle is non-zero from its thread's creation until the join
// that collects it.
class CThread {
 public:
  CThread();
  ~CThread();

  virtual void Process() {}
  virtual void Process2() {}

  // Creates the grabber thread, then the sender thread; returns the sender's creation
  // result (0 = success).
  int StartThread();
  // Collects the grabber thread, then the sender thread; returns the result of the last
  // join performed, 0 when there was nothing to join.
  int JoinThread();

  static void* Grabber(void* object);
  static void* Sender(void* object);

  pthread_t m_grabberThread;
  pthread_t m_senderThread;
};
