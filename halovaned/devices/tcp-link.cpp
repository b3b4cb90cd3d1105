#include "tcp-link.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net.h"

namespace {

const int64_t kRetryUs = 1000000;
const int64_t kConnectTimeoutUs = 5000000;
const int64_t kDrainCheckUs = 200000;
const char* const kAgain = "; trying again every second";

// A non-blocking connect: the socket, or -1 with errno; `done` when it connected at once.
int StartConnect(const _Address& address, bool& done) {
  const int fd = socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  done = connect(fd, address.Get(), address.size) == 0;
  if (!done && errno != EINPROGRESS) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// How a connect under way ended: 0 connected, EINPROGRESS not yet, else the error.
// Asking connect again gives the error as errno, which emulators translate faithfully.
int ConnectResult(int fd, const _Address& address) {
  if (connect(fd, address.Get(), address.size) == 0 || errno == EISCONN)
    return 0;
  return errno == EALREADY || errno == EINTR ? EINPROGRESS : errno;
}

// What the outbox hands, gathered into one send that never waits or raises SIGPIPE.
long SendParts(int fd, const iovec* parts, size_t count) {
  msghdr message = {};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return static_cast<long>(n);
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// What the peer sends is read and thrown away; false when the connection ended.
bool Discard(int fd, std::string& why) {
  uint8_t buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
    return true;
  why = n == 0 ? "closed by the device" : std::strerror(errno);
  return false;
}

}  // namespace

CTcpLink::CTcpLink(const std::string& host, int port, CStateLog& log)
    : m_log(log), m_resolver(host, port, SOCK_STREAM) {}

CTcpLink::~CTcpLink() {
  if (m_fd >= 0)
    close(m_fd);
}

bool CTcpLink::Send(const iovec* parts, size_t count) {
  if (m_state != kConnected || !m_outbox.Empty())
    return false;
  if (!m_outbox.Put(m_fd, SendParts, parts, count)) {
    Lose(std::strerror(errno));
    return false;
  }
  return true;
}

int CTcpLink::Watch(short& events) const {
  if (m_fd < 0)
    return -1;
  events = m_state == kConnecting ? POLLOUT : (m_outbox.Empty() ? POLLIN : POLLIN | POLLOUT);
  return m_fd;
}

void CTcpLink::Ready(int fd, short revents, int64_t nowUs) {
  if (fd != m_fd || m_fd < 0)
    return;
  if (m_state == kConnecting) {
    const int error = ConnectResult(m_fd, m_address);
    if (error == EINPROGRESS)
      return;
    if (error != 0) {
      m_log.Fail("cannot connect to " + m_address.text + ": " + std::strerror(error) + kAgain);
      close(m_fd);
      m_fd = -1;
      m_state = kClosed;
      return;
    }
    m_state = kConnected;
    m_drain.Reset(m_outbox.Written(), nowUs);
    m_log.Set("connected to " + m_address.text);
    m_log.Connected();
    return;
  }
  std::string why;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && !Discard(m_fd, why)) {
    Lose(why);
    return;
  }
  if ((revents & POLLOUT) && !m_outbox.Flush(m_fd, SendParts))
    Lose(std::strerror(errno));
}

int64_t CTcpLink::Service(int64_t nowUs) {
  if (m_state == kConnecting && nowUs >= m_giveUpUs) {
    m_log.Fail("no answer from " + m_address.text + kAgain);
    close(m_fd);
    m_fd = -1;
    m_state = kClosed;
  }
  if (m_state == kClosed && nowUs >= m_nextAttemptUs) {
    m_nextAttemptUs = nowUs + kRetryUs;
    m_resolver.Start();
    m_state = kResolving;
  }
  if (m_state == kResolving)
    Connect(nowUs);
  switch (m_state) {
    case kClosed:
      return m_nextAttemptUs;
    case kResolving:
      return nowUs + 20000;
    case kConnecting:
      return m_giveUpUs;
    case kConnected:
      return WatchDrain(nowUs);
  }
  return -1;
}

// A device that takes nothing is failing until it reads again; meanwhile whole frames
// are dropped, as for one that is slow.
int64_t CTcpLink::WatchDrain(int64_t nowUs) {
  if (!m_drain.Due(m_outbox.Written(), !m_outbox.Empty()))
    return -1;
  switch (m_drain.Check(m_outbox.Written(), QueuedOut(m_fd), !m_outbox.Empty(), nowUs)) {
    case CDrainWatch::kStalled:
      m_log.Fail(m_address.text + " takes nothing: no byte has left for " +
                 std::to_string(CDrainWatch::kStallUs / 1000000) +
                 " s; frames are dropped until it reads again");
      break;
    case CDrainWatch::kFlowing:
      m_log.Set("connected to " + m_address.text);
      break;
    case CDrainWatch::kNone:
      break;
  }
  return m_drain.Waiting() ? nowUs + kDrainCheckUs : -1;
}

void CTcpLink::Connect(int64_t nowUs) {
  std::string error;
  switch (m_resolver.Result(m_address, error)) {
    case CResolver::kBusy:
      return;
    case CResolver::kFailed:
      m_log.Fail(error + kAgain);
      m_state = kClosed;
      return;
    case CResolver::kDone:
      break;
  }
  bool done = false;
  m_fd = StartConnect(m_address, done);
  if (m_fd < 0) {
    m_log.Fail("cannot connect to " + m_address.text + ": " + std::strerror(errno) + kAgain);
    m_state = kClosed;
    return;
  }
  m_state = done ? kConnected : kConnecting;
  m_giveUpUs = nowUs + kConnectTimeoutUs;
  m_drain.Reset(m_outbox.Written(), nowUs);
  if (done) {
    m_log.Set("connected to " + m_address.text);
    m_log.Connected();
  }
}

void CTcpLink::Lose(const std::string& why) {
  m_log.Fail("connection to " + m_address.text + " lost: " + why + kAgain);
  m_log.SendFailed();
  m_outbox.Clear();
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
  m_state = kClosed;
}
