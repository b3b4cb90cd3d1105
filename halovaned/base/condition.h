#pragma once

// A condition one thread waits on for another, on the monotonic clock, as
// std::condition_variable would be, but through the calls that a receiver's C library of
// glibc 2.19 has (GCC 12's condition_variable needs newer ones).

#include <pthread.h>

#include <cstdint>
#include <mutex>

class CCondition {
 public:
  CCondition();
  ~CCondition();
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  // With `lock` held: waits until told, or until `untilUs` on the monotonic clock of
  // MonotonicUs (-1: no limit). It may return early: the caller looks again.
  void Wait(std::unique_lock<std::mutex>& lock, int64_t untilUs = -1);
  void NotifyAll();

 private:
  pthread_cond_t m_condition;
};
