#pragma once

// What a device is doing ("sending to ...", "cannot connect to ..."), logged on
// standard error when it changes and never once a frame.

#include <string>

class CStateLog {
 public:
  explicit CStateLog(const std::string& device) : m_device(device) {}
  // Logs "halovaned: device NAME: STATE" unless it is the state logged last.
  void Set(const std::string& state);
  const std::string& State() const { return m_state; }

 private:
  std::string m_device;
  std::string m_state;
};
