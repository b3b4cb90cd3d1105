/*
 * Runs an object's two virtual methods on POSIX threads; JoinThread only waits, so both methods
 * must be made to return first.
 */
#include "util/threads.h"

CThread::CThread() : m_grabberThread(0), m_senderThread(0) {}

CThread::~CThread() {
  JoinThread();
}

int CThread::StartThread() {
  pthread_t thread;
  // A failed pthread_create leaves the handle undefined, so a local takes it and the member stays
  // zero, which JoinThread skips.
  if (pthread_create(&thread, nullptr, Grabber, this) == 0)
    m_grabberThread = thread;

  int result = pthread_create(&thread, nullptr, Sender, this);
  if (result == 0)
    m_senderThread = thread;
  return result;
}

int CThread::JoinThread() {
  int result = 0;
  if (m_grabberThread) {
    result = pthread_join(m_grabberThread, nullptr);
    // Joining a thread twice is undefined; with zero here a second call, such as the destructor's,
    // skips it.
    m_grabberThread = 0;
  }
  if (m_senderThread) {
    result = pthread_join(m_senderThread, nullptr);
    m_senderThread = 0;
  }
  return result;
}

void* CThread::Grabber(void* object) {
  static_cast<CThread*>(object)->Process();
  return nullptr;
}

void* CThread::Sender(void* object) {
  static_cast<CThread*>(object)->Process2();
  return nullptr;
}
