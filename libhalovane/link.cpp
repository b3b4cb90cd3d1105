/*
 * Carries lines to and from the server over one TCP socket, measuring the waits for the connect,
 * for sending and for replies against an absolute deadline. Open tries the addresses of a host in
 * turn and sets up the socket that Write and ReadLine then use. ReadLine and Unasked share one
 * buffer, so bytes taken in by one can come out as a line of the other. A failed Write or ReadLine
 * leaves the socket open; closing it is up to the caller.
 */
#include "link.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

int64_t MonotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

// Rounds up, so that 400 us left gives 1 ms: rounded down it would be 0, and poll would return at
// once, before the deadline.
int MsUntil(int64_t deadline) {
  const int64_t left = deadline - MonotonicUs();
  if (left <= 0)
    return 0;
  // In 32 bits once it is known to fit: no 64-bit division helper on 32-bit targets.
  return left > 1000000000 ? 1000000 : static_cast<int>((static_cast<int32_t>(left) + 999) / 1000);
}

// Starts a non-blocking connect; 0 when connected, EINPROGRESS while under way, else errno.
int StartConnect(int fd, const addrinfo* address) {
  if (connect(fd, address->ai_addr, address->ai_addrlen) == 0)
    return 0;
  return errno;
}

}  // namespace

CLink::~CLink() {
  Close();
}

void CLink::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
  // Bytes left from the old link must not be read as a reply on the next one.
  m_in.Clear();
}

// True also on a socket error or hang-up, which poll reports unasked; the call that follows then
// finds out what happened. A signal restarts the wait with only the time still left.
bool CLink::WaitFor(short events, int64_t deadline) {
  for (;;) {
    pollfd p = {m_fd, events, 0};
    const int n = poll(&p, 1, MsUntil(deadline));
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

bool CLink::Open(const std::string& host, int port, int64_t deadline, std::string& error) {
  Close();
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    error = "no such host \"" + host + "\" (" + gai_strerror(lookup) + ")";
    return false;
  }

  error.clear();
  // Ends at the first address that connects; when none does, the error is that of the last one
  // tried.
  for (const addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      error = std::string("cannot make a socket: ") + std::strerror(errno);
      continue;
    }
    m_fd = fd;
    int result = StartConnect(fd, a);
    bool timedOut = false;
    while (result == EINPROGRESS || result == EALREADY || result == EINTR) {
      if (!WaitFor(POLLOUT, deadline)) {
        timedOut = true;
        break;
      }
      // Asking again tells the outcome as the call's own error, which emulators
      // translate faithfully, unlike SO_ERROR.
      result = StartConnect(fd, a);
      if (result == EISCONN)
        result = 0;
    }
    // The addresses share one deadline, so after a timeout no time is left for the next.
    if (timedOut) {
      error = "connection to " + where + " timed out";
      Close();
      break;
    }
    if (result != 0) {
      if (result == ECONNREFUSED)
        error = "connection to " + where + " refused";
      else
        error = "cannot connect to " + where + ": " + std::strerror(result);
      Close();
    }
  }
  freeaddrinfo(found);
  if (m_fd < 0)
    return false;
  int on = 1;
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // From now on a read waits in the read itself, for at most kReadSliceUs, so a reply
  // costs one call, not a poll and a read. Sends and the look for unasked bytes never
  // wait (MSG_DONTWAIT).
  const timeval slice = {static_cast<time_t>(kReadSliceUs / 1000000),
                         static_cast<suseconds_t>(kReadSliceUs % 1000000)};
  const int flags = fcntl(m_fd, F_GETFL);
  // When one of these calls fails, m_blocking is false and ReadLine polls before each read
  // instead.
  m_blocking = flags >= 0 && setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0 &&
               fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  return true;
}

bool CLink::Write(const std::string& line, bool lineEnd, int64_t deadline, std::string& error) {
  if (m_fd < 0) {
    error = "not connected";
    return false;
  }
  // The line and its end in one call, without copying the line.
  static const char kEnd[] = "\n";
  const size_t total = line.size() + (lineEnd ? 1 : 0);
  size_t done = 0;
  // sendmsg may take only part, so `done` counts over the line and its end: of "PING" and its end,
  // 5 bytes, 3 taken leave "G" and the end for the next round, 4 leave only the end.
  while (done < total) {
    iovec parts[2];
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = parts;
    if (done < line.size()) {
      parts[0] = {const_cast<char*>(line.data() + done), line.size() - done};
      parts[1] = {const_cast<char*>(kEnd), 1};
      message.msg_iovlen = lineEnd ? 2 : 1;
    } else {
      parts[0] = {const_cast<char*>(kEnd), 1};
      message.msg_iovlen = 1;
    }
    // MSG_NOSIGNAL: a server gone away must not end the process that hosts us.
    const ssize_t n = sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitFor(POLLOUT, deadline)) {
        error = "timed out sending to the server";
        return false;
      }
    } else {
      error = std::string("the link to the server broke: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool CLink::ReadLine(std::string& line, int64_t deadline, std::string& error) {
  if (m_fd < 0) {
    error = "not connected";
    return false;
  }
  char buffer[protocol::kMaxLine];
  for (;;) {
    // One read can bring several lines, so the buffer is emptied before the socket is read again.
    if (m_in.Next(line))
      return true;
    if (m_in.Overflow()) {
      error = "the server sent a line longer than " + std::to_string(protocol::kMaxLine) + " bytes";
      return false;
    }
    const int64_t left = deadline - MonotonicUs();
    ssize_t n;
    // A blocking read may last the whole slice, so it needs that much time left. With 3 s to go
    // the first read waits up to 2 s; the remaining 1 s is below the slice and goes through poll.
    if (m_blocking && left >= kReadSliceUs) {
      n = recv(m_fd, buffer, sizeof buffer, 0);  // waits kReadSliceUs at most
    } else {
      if (left <= 0 || !WaitFor(POLLIN, deadline)) {
        error = "timed out waiting for the server";
        return false;
      }
      n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    if (n > 0) {
      m_in.Feed(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno == ECONNRESET) {
      error = "the server closed the link";
      return false;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error = std::string("the link to the server broke: ") + std::strerror(errno);
      return false;
    }
  }
}

bool CLink::Unasked(std::string& what) {
  if (m_fd < 0)
    return false;
  char buffer[protocol::kMaxLine];
  ssize_t n;
  do
    n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  // The end of the stream and errors are passed over, left for a later ReadLine or Write to
  // report.
  if (n > 0)
    m_in.Feed(buffer, static_cast<size_t>(n));
  if (m_in.Next(what))
    return true;
  what.clear();  // part of a line
  return m_in.Pending() > 0 || m_in.Overflow();
}
