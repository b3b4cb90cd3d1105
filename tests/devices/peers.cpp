/*
 * Makes the bytes a test sends and expects, and the sockets they travel through. Pattern's colours
 * go out through CFrameClient as a FRAME line, and Expected works out from the same colours what a
 * device should receive. CUdpPeer and CTcpPeer take a port from the system, so a test creates them
 * before it writes the configuration that names the port; CGroupPeer is given its port instead.
 * Each class closes its own descriptors, with -1 standing for none.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Only of use after bind: the kernel's choice for port 0 is read back from the socket.
int BoundPort(int fd) {
  sockaddr_in a;
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

}  // namespace

// Values wrap at 256, so seeds 256 apart give the same colours. Light 0 with seed 1 is {8, 254,
// 10}; the third byte of every fifth light comes from `special` and ignores the seed.
Colours Pattern(size_t count, int seed) {
  Colours colours(count);
  const uint8_t special[4] = {10, 13, 17, 19};
  for (size_t i = 0; i < count; i++) {
    const int k = static_cast<int>(i) + seed;
    colours[i] = {static_cast<uint8_t>(k * 7 + 1), static_cast<uint8_t>(255 - k),
                  i % 5 == 0 ? special[(i / 5) % 4] : static_cast<uint8_t>(k * 3)};
  }
  return colours;
}

std::string Expected(const Colours& colours, const std::vector<int>& leds, const std::string& order,
                     const std::string& white) {
  std::string bytes;
  for (int led : leds) {
    // A copy, as "min" changes it below. {10, 20, 30} in order "grbw" gives 10 0 20 10 with "min"
    // and 20 10 30 10 with "add". Each index must be below the number of colours; repeats are
    // fine.
    Colour c = colours[static_cast<size_t>(led)];
    int w = 0;
    if (order.find('w') != std::string::npos && white != "off") {
      w = std::min({c[0], c[1], c[2]});
      if (white == "min")
        for (uint8_t& channel : c)
          channel = static_cast<uint8_t>(channel - w);
    }
    for (char channel : order)
      bytes += static_cast<char>(channel == 'r'   ? c[0]
                                 : channel == 'g' ? c[1]
                                 : channel == 'b' ? c[2]
                                                  : w);
  }
  return bytes;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> leds;
  for (int i = 0; i < count; i++)
    leds.push_back(first + i);
  return leds;
}

std::string Lights(int count) {
  std::string text;
  for (int i = 0; i < count; i++)
    text += "light l" + std::to_string(i) + " 0 0 1 1\n";
  return text;
}

std::string LightList(const std::vector<int>& leds) {
  std::string text;
  for (int led : leds)
    text += (text.empty() ? "l" : ",l") + std::to_string(led);
  return text;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[3];
  // Unsigned, or a byte such as 0xE5 would be sign-extended and print as ffffffe5.
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    text += digits;
  }
  return text;
}

CUdpPeer::CUdpPeer() : CUdpPeer(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in a = Loopback(0);
  bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  m_port = BoundPort(m_fd);
}

CUdpPeer::CUdpPeer(int fd) : m_fd(fd) {
  int size = 4 << 20;  // room for every datagram a test sends
  setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

CUdpPeer::~CUdpPeer() {
  if (m_fd >= 0)
    close(m_fd);
}

bool CUdpPeer::Receive(std::string& datagram, int timeoutMs) {
  pollfd p = {m_fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0)
    return false;
  char buffer[65536];
  // The buffer is larger than any UDP payload over IPv4, so nothing is cut. An empty datagram
  // gives 0 here and counts as received.
  const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
  if (n < 0)
    return false;
  datagram.assign(buffer, static_cast<size_t>(n));
  return true;
}

void CUdpPeer::Drain() {
  std::string ignored;
  while (Receive(ignored, 0)) {
  }
}

CGroupPeer::CGroupPeer(int port) : CUdpPeer(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  int on = 1;
  // Both options come before bind: the first lets the port be shared, the second makes recvmsg
  // report where a datagram was sent.
  setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  sockaddr_in a = Loopback(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    m_port = port;
}

bool CGroupPeer::Join(uint32_t group, std::string& error) {
  ip_mreq join;
  join.imr_multiaddr.s_addr = htonl(group);
  join.imr_interface.s_addr = htonl(INADDR_ANY);
  if (m_port == 0 || setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    error = m_port == 0 ? "the port is taken" : std::strerror(errno);
    return false;
  }
  return true;
}

bool CGroupPeer::Receive(std::string& datagram, uint32_t& destination, int timeoutMs) {
  pollfd p = {m_fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0)
    return false;
  char buffer[65536];
  char control[256];
  iovec io = {buffer, sizeof buffer};
  msghdr m;
  std::memset(&m, 0, sizeof m);
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(m_fd, &m, 0);
  if (n < 0)
    return false;
  datagram.assign(buffer, static_cast<size_t>(n));
  destination = 0;
  // In host byte order, like the group given to Join; 0 when the kernel attached no address.
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
      destination = ntohl(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr);
  return true;
}

CTcpPeer::CTcpPeer(int receiveBuffer, int backlog) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set on the listener before listen, because accepted connections inherit it and the TCP window
  // scale is settled in the handshake.
  if (receiveBuffer > 0)
    setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a = Loopback(0);
  bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(m_listener, backlog);
  m_port = BoundPort(m_listener);
}

CTcpPeer::~CTcpPeer() {
  CloseConnection();
  CloseListener();
  for (int fd : m_fill)
    close(fd);
}

// Meant for a backlog of 0, where Linux queues a single connection and the other two stay pending.
// They don't block, and are kept open until the destructor so that the queue stays full.
void CTcpPeer::Fill() {
  for (int i = 0; i < 3; i++) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(m_port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    m_fill.push_back(fd);
  }
  usleep(200000);  // for the handshakes that can complete to do so
}

bool CTcpPeer::Accept(int timeoutMs) {
  // The earlier connection goes even if no new one comes in time.
  CloseConnection();
  pollfd p = {m_listener, POLLIN, 0};
  if (m_listener < 0 || poll(&p, 1, timeoutMs) <= 0)
    return false;
  m_fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
  return m_fd >= 0;
}

bool CTcpPeer::Read(size_t size, std::string& bytes, int timeoutMs) {
  // One deadline covers all the pieces. On false, `bytes` holds what had already been taken off
  // the stream.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bytes.clear();
  char buffer[65536];
  while (bytes.size() < size) {
    pollfd p = {m_fd, POLLIN, 0};
    if (m_fd < 0 || poll(&p, 1, MsLeft(deadline)) <= 0)
      return false;
    // Never asks for more than is missing, so the start of the next message stays in the socket.
    const size_t want = size - bytes.size() < sizeof buffer ? size - bytes.size() : sizeof buffer;
    const ssize_t n = recv(m_fd, buffer, want, 0);
    if (n <= 0)
      return false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void CTcpPeer::CloseConnection() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}

void CTcpPeer::CloseListener() {
  if (m_listener >= 0)
    close(m_listener);
  m_listener = -1;
}

bool CFrameClient::Connect(int port, size_t lights) {
  if (!m_raw.Connect(port) || !m_raw.Send("HVL 2\n"))
    return false;
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  size_t lines = 0;
  // The greeting's answer must be exactly two lines more than there are lights: 102 for 100. All
  // of `got` is counted anew each round, since a read may bring several lines or part of one.
  while (lines < lights + 2 && Clock::now() < deadline && !m_raw.Closed()) {
    got += m_raw.Read(MsLeft(deadline), "\n");
    lines = 0;
    for (char c : got)
      lines += c == '\n';
  }
  return lines == lights + 2;
}

bool CFrameClient::Send(const Colours& colours, bool sync) {
  std::string line = sync ? "FRAME 1" : "FRAME 0";
  char hex[8];
  for (const Colour& c : colours) {
    std::snprintf(hex, sizeof hex, " %02x%02x%02x", c[0], c[1], c[2]);
    line += hex;
  }
  // The answer is read whatever `sync` says, so replies don't pile up and get taken for those of
  // later frames.
  return m_raw.Send(line + "\n") && m_raw.Read(30000, "\n").find("OK") == 0;
}
