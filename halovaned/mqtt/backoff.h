#pragma once

// The waits between attempts at the broker: 1 s after a link that worked was lost, twice
// the wait before after each attempt that failed, never more than a minute.

class CBackoff {
 public:
  static constexpr int kFirstMs = 1000;
  static constexpr int kLastMs = 60000;

  // The wait before the next attempt; `hadLink`: the attempt that just ended was
  // answered and served.
  int Next(bool hadLink);

 private:
  int m_nextMs = kFirstMs;
};
