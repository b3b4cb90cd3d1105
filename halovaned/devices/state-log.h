#pragma once

// What a device is doing ("sending to ...", "cannot connect to ..."), logged on
// standard error when it changes and never once a frame, and kept for the web view.

#include <cstdint>
#include <string>

class CStateLog {
 public:
  explicit CStateLog(const std::string& device) : m_device(device) {}
  // Logs "halovaned: device NAME: STATE" unless it is the state logged last.
  void Set(const std::string& state) { Change(state, false); }
  // The same for a state of trouble, which is kept as the last error.
  void Fail(const std::string& state) { Change(state, true); }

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
  void Change(const std::string& state, bool failing);

  std::string m_device;
  std::string m_state;
  bool m_failing = false;
  std::string m_lastError;
  uint64_t m_sendErrors = 0, m_reconnects = 0;
  bool m_connectedOnce = false;
};
