#pragma once

// A serial port (a USB adapter) opened raw, without flow control, at a set speed; opened
// again once a second while it is missing, and left with the settings it had.

#include <termios.h>

#include <cstdint>
#include <string>

#include "drain-watch.h"
#include "outbox.h"
#include "state-log.h"

class CSerialLink {
 public:
  CSerialLink(const std::string& path, int baud, CStateLog& log);
  ~CSerialLink();
  CSerialLink(const CSerialLink&) = delete;
  CSerialLink& operator=(const CSerialLink&) = delete;

  // Writes a whole frame, or drops it when the port is closed or the last frame is
  // still going out; false when dropped.
  bool Send(const iovec* parts, size_t count);
  int Watch(short& events) const;
  void Ready(int fd, short revents, int64_t nowUs);
  int64_t Service(int64_t nowUs);

 private:
  void Lose(const std::string& why);
  void Close();
  std::string Opened() const;
  int64_t WatchDrain(int64_t nowUs);

  CStateLog& m_log;
  std::string m_path;
  int m_baud;
  int m_fd = -1;
  termios m_saved;
  COutbox m_outbox;
  CDrainWatch m_drain;
  int64_t m_nextAttemptUs = 0;
};
