#pragma once

// What a device is doing ("sending to ...", "cannot connect to ..."), logged on
// standard error when it changes and never once a frame, and kept for the web view. A
// device that keeps changing (a peer that takes the connection and drops it again) is
// not logged change by change: once a state comes back a third time within a minute,
// the changes are counted and told once a minute with the state they led to.

#include <cstdint>
#include <deque>
#include <string>

class CStateLog {
 public:
  static constexpr int64_t kMinuteUs = 60 * 1000000LL;
  static constexpr int kTimesAlone = 2;  // a state logged this often a minute comes back counted

  // `clock` (the monotonic time in microseconds) and `log` (a line without the
  // "halovaned: ") are the server's, unless a test's.
  explicit CStateLog(const std::string& device, int64_t (*clock)() = nullptr,
                     void (*log)(const std::string&) = nullptr);
  // Logs "halovaned: device NAME: STATE" unless it is the state it is in.
  void Set(const std::string& state) { Change(state, false); }
  // The same for a state of trouble, which is kept as the last error.
  void Fail(const std::string& state) { Change(state, true); }
  // Tells the changes counted, once a minute; the time to come back, or -1.
  int64_t Service(int64_t nowUs);

  const std::string& State() const { return m_state; }
  bool Failing() const { return m_failing; }
  // The last state of trouble, even after the device came back; empty for none.
  const std::string& LastError() const { return m_lastError; }

  // The counters of the status: a send the system refused, and a connection (or an
  // opened port) that was not the first.
  void SendFailed() { m_sendErrors++; }
  void Connected() {
    m_reconnects += m_connectedOnce ? 1 : 0;
    m_connectedOnce = true;
  }
  uint64_t SendErrors() const { return m_sendErrors; }
  uint64_t Reconnects() const { return m_reconnects; }

 private:
  struct _Logged {
    std::string state;
    int64_t atUs;
  };

  void Change(const std::string& state, bool failing);

  std::string m_device;
  int64_t (*m_clock)();
  void (*m_log)(const std::string&);
  std::string m_state;
  bool m_failing = false;
  std::string m_lastError;
  uint64_t m_sendErrors = 0, m_reconnects = 0;
  bool m_connectedOnce = false;
  std::deque<_Logged> m_recent;  // the lines of the last minute
  bool m_counting = false;
  long m_counted = 0;
  int64_t m_tellUs = 0;  // when the count is told
};
