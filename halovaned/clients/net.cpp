#include "net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

int ListenOn(const std::string& host, int port, std::string& error) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot listen on " + host + ": " + gai_strerror(lookup);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] serves IPv4 clients too, whatever the system's default.
    int off = 0;
    if (a->ai_family == AF_INET6)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 64) == 0)
      break;
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

std::string SocketName(int fd, bool peer) {
  sockaddr_storage address;
  if (!SocketAddress(fd, peer, address))
    return "?";
  return AddressText(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::string AddressText(const sockaddr* address, socklen_t size) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (getnameinfo(address, size, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  if (address->sa_family == AF_INET6)
    return std::string("[") + host + "]:" + service;
  return std::string(host) + ":" + service;
}

int AcceptOne(int listener, int& error, sockaddr_storage& peer) {
  error = 0;
  for (;;) {
    std::memset(&peer, 0, sizeof peer);
    socklen_t size = sizeof peer;
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
    // A connection that went away before it was taken is not a reason to stop.
    if (errno == EINTR || errno == ECONNABORTED)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      error = errno;
    return -1;
  }
}

long SendSome(int fd, const char* data, size_t size) {
  for (;;) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return static_cast<long>(n);
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

long ReceiveSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    if (n >= 0)
      return static_cast<long>(n);
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

void CloseSocket(int fd) {
  if (fd >= 0)
    close(fd);
}

bool SocketAddress(int fd, bool peer, sockaddr_storage& address) {
  std::memset(&address, 0, sizeof address);
  socklen_t size = sizeof address;
  return (peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
               : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size)) == 0;
}
