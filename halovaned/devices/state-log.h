#pragma once

// What a device is doing ("sending to ...", "cannot connect to ..."), logged on
// standard error when it changes and never once a frame, and kept for the web view.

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

 private:
  void Change(const std::string& state, bool failing);

  std::string m_device;
  std::string m_state;
  bool m_failing = false;
  std::string m_lastError;
};
