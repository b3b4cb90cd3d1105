#include "dbus-bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kDefaultAddress = "unix:path=/var/run/dbus/system_bus_socket";
// The daemons this server speaks to send small messages; more is a broken peer.
const size_t kMaxMessage = 1u << 20;

// %XX escapes of an address's values.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool SystemBusSocket(const std::string& addresses, std::string& path, bool& abstract) {
  size_t start = 0;
  while (start <= addresses.size()) {
    size_t end = addresses.find(';', start);
    if (end == std::string::npos)
      end = addresses.size();
    const std::string address = addresses.substr(start, end - start);
    start = end + 1;
    if (address.compare(0, 5, "unix:") != 0)
      continue;
    size_t at = 5;
    while (at < address.size()) {
      size_t comma = address.find(',', at);
      if (comma == std::string::npos)
        comma = address.size();
      const std::string pair = address.substr(at, comma - at);
      at = comma + 1;
      const size_t eq = pair.find('=');
      const std::string key = pair.substr(0, eq);
      if (eq == std::string::npos || (key != "path" && key != "abstract"))
        continue;
      path = Unescaped(pair.substr(eq + 1));
      abstract = key == "abstract";
      if (!path.empty())
        return true;
    }
  }
  return false;
}

bool CDbusBus::Open(std::string& error) {
  Close();
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string addresses = env && *env ? env : kDefaultAddress;
  std::string path;
  bool abstract = false;
  sockaddr_un a = {};
  if (!SystemBusSocket(addresses, path, abstract) || path.size() + 1 > sizeof a.sun_path) {
    error = "no system bus of a kind this server speaks in \"" + addresses + "\"";
    return false;
  }
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  const socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
  m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0 ||
      (connect(m_fd, reinterpret_cast<sockaddr*>(&a), size) != 0 && errno != EINPROGRESS)) {
    error = "no system bus at " + path + " (" + std::strerror(errno) + ")";
    Close();
    return false;
  }
  m_connecting = true;
  // The nul byte first, then EXTERNAL as the user this process runs as, in hex.
  char uid[32];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(geteuid()));
  std::string hex;
  for (const char* c = uid; *c; c++) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*c));
    hex += two;
  }
  m_out = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
  CDbusWriter none;
  Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", none,
       nullptr);
  return true;
}

void CDbusBus::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
  m_connecting = m_open = false;
  m_in.clear();
  m_out.clear();
  m_queued.clear();
  m_replies.clear();
}

int CDbusBus::Watch(short& events) const {
  events = static_cast<short>(POLLIN | (m_connecting || !m_out.empty() ? POLLOUT : 0));
  return m_fd;
}

void CDbusBus::Call(const std::string& destination, const std::string& path,
                    const std::string& interface, const std::string& member,
                    const CDbusWriter& args, Reply reply, uint8_t flags) {
  _DbusMessage m;
  m.type = _DbusMessage::kCall;
  m.flags = flags;
  m.serial = ++m_serial == 0 ? ++m_serial : m_serial;
  m.destination = destination;
  m.path = path;
  m.interface = interface;
  m.member = member;
  m.signature = args.Signature();
  m.body = args.Body();
  if (reply)
    m_replies[m.serial] = std::move(reply);
  if (m_open)
    m_out += EncodeDbusMessage(m);
  else
    m_queued.push_back(EncodeDbusMessage(m));
}

bool CDbusBus::Ready(short revents, std::string& error) {
  if (m_fd < 0)
    return false;
  if (m_connecting && (revents & (POLLOUT | POLLERR | POLLHUP))) {
    int problem = 0;
    socklen_t size = sizeof problem;
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &problem, &size);
    if (problem != 0) {
      error = std::string("cannot connect to the system bus: ") + std::strerror(problem);
      Close();
      return false;
    }
    m_connecting = false;
  }
  if (!m_connecting && ((revents & POLLIN) || (revents & POLLHUP)) && !Read(error)) {
    Close();
    return false;
  }
  if (!m_connecting && !m_out.empty() && !Write(error)) {
    Close();
    return false;
  }
  return true;
}

bool CDbusBus::Write(std::string& error) {
  while (!m_out.empty()) {
    const ssize_t n = send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      return true;
    if (n <= 0) {
      error = std::string("the system bus: ") + std::strerror(errno);
      return false;
    }
    m_out.erase(0, static_cast<size_t>(n));
  }
  return true;
}

bool CDbusBus::Authenticated(std::string& error) {
  const size_t end = m_in.find("\r\n");
  if (end == std::string::npos) {
    if (m_in.size() > 4096) {
      error = "the system bus answered the authentication with no line";
      return false;
    }
    return true;
  }
  const std::string line = m_in.substr(0, end);
  m_in.erase(0, end + 2);
  if (line.compare(0, 3, "OK ") != 0) {
    error = "the system bus refused this user (" + line.substr(0, 60) + ")";
    return false;
  }
  m_open = true;
  m_out += "BEGIN\r\n";
  for (const std::string& m : m_queued)
    m_out += m;
  m_queued.clear();
  return true;
}

bool CDbusBus::Read(std::string& error) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      break;
    if (n <= 0) {
      error = n == 0 ? "the system bus closed the link" : std::string(std::strerror(errno));
      return false;
    }
    m_in.append(buffer, static_cast<size_t>(n));
  }
  if (!m_open && !Authenticated(error))
    return false;
  while (m_open) {
    _DbusMessage m;
    const int got = DecodeDbusMessage(m_in, kMaxMessage, m, error);
    if (got < 0) {
      error = "the system bus sent " + error;
      return false;
    }
    if (got == 0)
      break;
    if (m.type == _DbusMessage::kSignal) {
      if (m_onSignal)
        m_onSignal(m);
    } else if (m.type == _DbusMessage::kReturn || m.type == _DbusMessage::kError) {
      auto found = m_replies.find(m.replySerial);
      if (found != m_replies.end()) {
        const Reply reply = std::move(found->second);
        m_replies.erase(found);
        reply(m);
      }
    }
  }
  return true;
}
