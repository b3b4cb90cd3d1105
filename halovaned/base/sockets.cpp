#include "sockets.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// The C++ library's clock, so that halovanectl needs no newer C library for it.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int WaitFor(int fd, short events, int64_t deadlineMs) {
  for (;;) {
    // A deadline that has passed still gets one look.
    const int64_t left = std::max<int64_t>(0, deadlineMs - NowMs());
    pollfd p = {fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n > 0)
      return 1;  // an error or a hang-up shows when the caller reads or writes
    if (left <= 60000)
      return 0;
  }
}

int ConnectTo(const std::string& host, int port, bool datagram, int64_t deadlineMs,
              std::string& error) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error.clear();
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
      break;
    int problem = errno;
    if (problem == EINPROGRESS) {
      socklen_t size = sizeof problem;
      const int ready = WaitFor(fd, POLLOUT, deadlineMs);
      problem = ETIMEDOUT;
      if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &size) == 0 && problem == 0)
        break;
    }
    error = std::strerror(problem);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0)
    error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + error;
  return fd;
}
