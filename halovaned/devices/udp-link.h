#pragma once

// Datagrams to a device's host, or to multicast groups, sent without waiting: what the
// socket can't take at once is dropped, never queued. The socket is connected to the
// host, so that a receiver that is gone (ICMP port unreachable) shows as failing.

#include <netinet/in.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

#include "resolver.h"
#include "state-log.h"

class CUdpLink {
 public:
  // To host:port, looked up in the background; with `host` empty, to groups only.
  CUdpLink(const std::string& host, int port, CStateLog& log);
  ~CUdpLink();
  CUdpLink(const CUdpLink&) = delete;
  CUdpLink& operator=(const CUdpLink&) = delete;

  // One datagram of the parts in order; false when it did not go out (no address yet,
  // or the socket refused it).
  bool Send(const iovec* parts, size_t count);
  bool SendToGroup(const sockaddr_in& group, const iovec* parts, size_t count);
  // Goes on with the look-up; the time to look again, or -1.
  int64_t Service(int64_t nowUs);
  bool Ready() const { return m_fd >= 0; }

 private:
  bool Open();
  bool Transmit(const sockaddr* to, socklen_t size, const iovec* parts, size_t count);
  // A datagram the system refused: said and counted. Seldom run, so made small.
  __attribute__((cold)) void Failed(const sockaddr* to, socklen_t size, int error);
  std::string Destination() const;

  CStateLog& m_log;
  std::string m_host;
  CResolver m_resolver;
  _Address m_address;
  int m_fd = -1;
  int64_t m_retryUs = 0;
  bool m_started = false;
  bool m_resolved = false;
  bool m_failing = false;
  int64_t m_lastErrorUs = 0;
};
