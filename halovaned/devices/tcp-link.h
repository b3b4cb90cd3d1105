#pragma once

// A TCP connection to a device, made and made again in the background: at most one
// attempt a second, no write that waits, and a device that stops reading is failing.

#include <cstdint>
#include <string>

#include "drain-watch.h"
#include "outbox.h"
#include "resolver.h"
#include "state-log.h"

class CTcpLink {
 public:
  CTcpLink(const std::string& host, int port, CStateLog& log);
  ~CTcpLink();
  CTcpLink(const CTcpLink&) = delete;
  CTcpLink& operator=(const CTcpLink&) = delete;

  // Writes a whole frame of these parts, or drops it when there is no connection or the
  // last frame is still going out; false when dropped.
  bool Send(const iovec* parts, size_t count);
  int Watch(short& events) const;
  void Ready(int fd, short revents, int64_t nowUs);
  int64_t Service(int64_t nowUs);

 private:
  enum EState { kClosed, kResolving, kConnecting, kConnected };

  void Connect(int64_t nowUs);
  void Lose(const std::string& why);
  int64_t WatchDrain(int64_t nowUs);

  CStateLog& m_log;
  CResolver m_resolver;
  _Address m_address;
  EState m_state = kClosed;
  int m_fd = -1;
  COutbox m_outbox;
  CDrainWatch m_drain;
  int64_t m_nextAttemptUs = 0;
  int64_t m_giveUpUs = 0;
};
