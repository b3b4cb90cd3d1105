#include "condition.h"

#include <time.h>

CCondition::CCondition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&m_condition, &attributes);
  pthread_condattr_destroy(&attributes);
}

CCondition::~CCondition() {
  pthread_cond_destroy(&m_condition);
}

void CCondition::Wait(std::unique_lock<std::mutex>& lock, int64_t untilUs) {
  if (untilUs < 0) {
    pthread_cond_wait(&m_condition, lock.mutex()->native_handle());
    return;
  }
  timespec until;
  until.tv_sec = static_cast<time_t>(untilUs / 1000000);
  until.tv_nsec = static_cast<long>(untilUs % 1000000) * 1000;
  pthread_cond_timedwait(&m_condition, lock.mutex()->native_handle(), &until);
}

void CCondition::NotifyAll() {
  pthread_cond_broadcast(&m_condition);
}
