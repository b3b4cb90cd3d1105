#include "udp-link.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "clock.h"
#include "net.h"

namespace {

const int64_t kRetryUs = 1000000;
// A receiver that is gone says so by ICMP now and then, not for every datagram (a
// router sends at most about one a second): it is back only after this long without.
const int64_t kQuietUs = 3000000;

int OpenDatagramSocket(int family) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int on = 1;  // a broadcast address is a fair target for a LAN controller
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  return fd;
}

// 0 sent, 1 dropped for now (the socket is full), -1 failed with errno. Without `to`
// the datagram goes where the socket is connected.
int SendDatagram(int fd, const sockaddr* to, socklen_t size, const iovec* parts, size_t count) {
  msghdr message = {};
  message.msg_name = const_cast<sockaddr*>(to);
  message.msg_namelen = to ? size : 0;
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t n = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
      return 0;
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? 1 : -1;
  }
}

}  // namespace

CUdpLink::CUdpLink(const std::string& host, int port, CStateLog& log)
    : m_log(log), m_host(host), m_resolver(host, port, SOCK_DGRAM) {}

CUdpLink::~CUdpLink() {
  if (m_fd >= 0)
    close(m_fd);
}

// A socket connected to the device, so that the system reports what becomes of the
// datagrams (a port without a listener, a network out of reach); for groups, unconnected.
bool CUdpLink::Open() {
  const bool groups = m_host.empty();
  m_fd = OpenDatagramSocket(groups ? AF_INET : m_address.Family());
  if (m_fd < 0) {
    m_log.Fail(std::string("cannot open a socket: ") + std::strerror(errno));
    return false;
  }
  if (!groups && connect(m_fd, m_address.Get(), m_address.size) != 0) {
    m_log.Fail("cannot send to " + m_address.text + ": " + std::strerror(errno) +
               "; trying again every second");
    close(m_fd);
    m_fd = -1;
    return false;
  }
  m_log.Set(Destination());
  m_failing = false;
  return true;
}

int64_t CUdpLink::Service(int64_t nowUs) {
  if (!m_started) {
    // Not in the constructor: nothing is looked up or logged before the server runs.
    m_started = true;
    if (m_host.empty())
      m_resolved = true;
    else
      m_resolver.Start();
  }
  if (m_resolved) {
    if (m_fd < 0 && nowUs >= m_retryUs) {
      m_retryUs = nowUs + kRetryUs;
      Open();
    }
    return m_fd < 0 ? m_retryUs : -1;
  }
  if (nowUs < m_retryUs)
    return m_retryUs;
  std::string error;
  switch (m_resolver.Result(m_address, error)) {
    case CResolver::kBusy:
      return nowUs + 20000;
    case CResolver::kFailed:
      m_log.Fail(error + "; trying again every second");
      m_retryUs = nowUs + kRetryUs;
      m_resolver.Start();
      return m_retryUs;
    case CResolver::kDone:
      m_resolved = true;
      m_retryUs = nowUs + kRetryUs;
      Open();
      return m_fd < 0 ? m_retryUs : -1;
  }
  return -1;
}

bool CUdpLink::Transmit(const sockaddr* to, socklen_t size, const iovec* parts, size_t count) {
  if (m_fd < 0)
    return false;
  const int result = SendDatagram(m_fd, to, size, parts, count);
  if (result < 0) {
    Failed(to, size, errno);
    return false;
  }
  if (result == 0 && m_failing && MonotonicUs() - m_lastErrorUs >= kQuietUs) {
    m_failing = false;
    m_log.Set(Destination());
  }
  return result == 0;
}

void CUdpLink::Failed(const sockaddr* to, socklen_t size, int error) {
  const std::string text = to ? AddressText(to, size) : m_address.text;
  m_log.Fail("cannot send to " + text + ": " + std::strerror(error));
  m_log.SendFailed();
  m_failing = true;
  m_lastErrorUs = MonotonicUs();
}

std::string CUdpLink::Destination() const {
  return m_host.empty() ? "sending to the multicast groups of its universes"
                        : "sending to " + m_address.text;
}

bool CUdpLink::Send(const iovec* parts, size_t count) {
  return Transmit(nullptr, 0, parts, count);
}

bool CUdpLink::SendToGroup(const sockaddr_in& group, const iovec* parts, size_t count) {
  return Transmit(reinterpret_cast<const sockaddr*>(&group), sizeof group, parts, count);
}
