#include "fixture.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#ifndef HALOVANED_BIN
#error "HALOVANED_BIN must name the server binary"
#endif

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

namespace {

bool ParseOne(const std::string& line, _Record& r) {
  int used = 0;
  if (std::sscanf(line.c_str(), "{\"t\": %lf, \"priority\": %d, \"lights\": {%n", &r.t, &r.priority,
                  &used) != 2 ||
      used == 0)
    return false;
  size_t at = static_cast<size_t>(used);
  while (at < line.size() && line[at] == '"') {
    const size_t end = line.find('"', at + 1);
    if (end == std::string::npos)
      return false;
    std::array<int, 3> c;
    int n = 0;
    if (std::sscanf(line.c_str() + end + 1, ": [%d, %d, %d]%n", &c[0], &c[1], &c[2], &n) != 3 ||
        n == 0)
      return false;
    r.lights.emplace_back(line.substr(at + 1, end - at - 1), c);
    at = end + 1 + static_cast<size_t>(n);
    if (line.compare(at, 2, ", ") == 0)
      at += 2;
  }
  return line.compare(at, std::string::npos, "}}") == 0;
}

}  // namespace

std::array<int, 3> _Record::Light(const std::string& name) const {
  for (const auto& l : lights)
    if (l.first == name)
      return l.second;
  return {-1, -1, -1};
}

std::vector<_Record> ParseRecord(const std::string& text) {
  std::vector<_Record> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    _Record r;
    if (!ParseOne(line, r))
      r = _Record();
    records.push_back(r);
  }
  return records;
}

int FreePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

CReservedPort::CReservedPort() {
  // Not inherited: a child that kept it would hold the port after the release.
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    m_port = ntohs(a.sin_port);
}

void CReservedPort::Release() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}

bool CServerProcess::Start(const std::string& config, const std::vector<std::string>& extra,
                           int port) {
  if (!m_banner && port == 0)
    port = FreePort();
  std::vector<std::string> args = {"--listen", "127.0.0.1:" + std::to_string(port), "--record",
                                   RecordPath()};
  if (!config.empty()) {
    WriteFile(ConfigPath(), config);
    args.push_back("--config");
    args.push_back(ConfigPath());
  }
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<std::string> command = m_prefix;
  for (const std::string& part : TargetCommand(HALOVANED_BIN, args))
    command.push_back(part);
  if (!m_process.Start(command))
    return false;
  if (!m_banner) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(20000);
    for (;;) {
      CRawClient probe;
      if (probe.Connect(port))
        break;
      if (Clock::now() >= deadline || !m_process.Running())
        return false;
      usleep(20000);
    }
    m_port = port;
    return true;
  }
  const std::string banner = "halovaned listening on 127.0.0.1:";
  if (!m_process.WaitForOutput(banner, 20000) || !m_process.WaitForOutput("\n", 1000))
    return false;
  const std::string& out = m_process.Stdout();
  m_port = std::atoi(out.c_str() + out.find(banner) + banner.size());
  return m_port > 0;
}

bool CServerProcess::WaitForRecords(size_t count, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Records().size() < count) {
    if (Clock::now() >= deadline)
      return false;
    usleep(10000);
  }
  return true;
}

CRawClient::~CRawClient() {
  Close();
}

bool CRawClient::Connect(int port) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool CRawClient::Connect(const std::string& host, int port, const std::string& source) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *to = nullptr, *from = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &to) != 0)
    return false;
  bool ok = source.empty() || getaddrinfo(source.c_str(), "0", &hints, &from) == 0;
  if (ok) {
    m_fd = socket(to->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = m_fd >= 0 && (!from || bind(m_fd, from->ai_addr, from->ai_addrlen) == 0) &&
         connect(m_fd, to->ai_addr, to->ai_addrlen) == 0;
  }
  freeaddrinfo(to);
  if (from)
    freeaddrinfo(from);
  return ok;
}

bool CRawClient::Send(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string CRawClient::Read(int timeoutMs, const std::string& text) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  char buffer[4096];
  while (!m_closed && (text.empty() || got.find(text) == std::string::npos)) {
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0)
      break;
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      m_closed = true;
    else
      got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void CRawClient::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}

CFakeServer::CFakeServer(std::vector<std::string> replies, bool closeAfter)
    : m_replies(std::move(replies)), m_closeAfter(closeAfter) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(m_listener, 4);
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size);
  m_port = ntohs(a.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

CFakeServer::~CFakeServer() {
  m_stop = true;
  m_thread.join();
  close(m_listener);
}

void CFakeServer::Serve() {
  int fd = -1;
  while (!m_stop && fd < 0) {
    pollfd p = {m_listener, POLLIN, 0};
    if (poll(&p, 1, 20) > 0)
      fd = accept(m_listener, nullptr, nullptr);
  }
  if (fd >= 0 && m_replies.empty() && m_closeAfter) {
    close(fd);
    fd = -1;
  }
  size_t next = 0;
  std::string pending;
  size_t skip = 0;  // bytes of a compact frame still to come
  std::string request;
  char buffer[4096];
  while (!m_stop && fd >= 0) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0)
      continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(n));
    for (;;) {
      // A compact frame's colours are bytes, not lines: its line and bytes are one
      // request, answered once the last byte is in.
      if (skip > 0) {
        const size_t taken = std::min(skip, pending.size());
        request.append(pending, 0, taken);
        pending.erase(0, taken);
        skip -= taken;
        if (skip > 0)
          break;
      } else {
        const size_t end = pending.find('\n');
        if (end == std::string::npos)
          break;
        unsigned sync = 0, lights = 0;
        char tail = 0;
        request = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (std::sscanf(request.c_str(), "RGB %u %u%c", &sync, &lights, &tail) == 2 && lights > 0) {
          skip = 3 * static_cast<size_t>(lights);
          request += '\n';
          continue;
        }
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
      }
      if (next < m_replies.size()) {
        const std::string& reply = m_replies[next++];
        for (size_t done = 0; done < reply.size() && !m_stop;) {
          const ssize_t sent =
              send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (sent > 0)
            done += static_cast<size_t>(sent);
          else if (errno == EAGAIN)
            usleep(1000);
          else
            break;
        }
        if (next == m_replies.size() && m_closeAfter) {
          close(fd);
          fd = -1;
          break;
        }
      }
    }
  }
  if (fd >= 0)
    close(fd);
}

std::vector<std::string> CFakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::string Greeting(const std::vector<std::string>& lightLines) {
  std::string text = "HVL 2\nLIGHTS " + std::to_string(lightLines.size()) + "\n";
  for (const std::string& l : lightLines)
    text += l + "\n";
  return text;
}

std::vector<std::string> Shell(const std::string& script) {
  return {"/bin/sh", "-c", script, "sh"};
}

CTerminalServer::~CTerminalServer() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_master >= 0)
    close(m_master);
}

bool CTerminalServer::Start(const std::vector<std::string>& command, int columns, int rows) {
  winsize size;
  std::memset(&size, 0, sizeof size);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  std::vector<char*> argv;
  for (const std::string& a : command)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  m_pid = forkpty(&m_master, nullptr, nullptr, &size);
  if (m_pid < 0)
    return false;
  if (m_pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  return true;
}

bool CTerminalServer::ReadSome(int timeoutMs) {
  char buffer[4096];
  pollfd p = {m_master, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0)
    return false;
  const ssize_t n = read(m_master, buffer, sizeof buffer);
  if (n <= 0)
    return false;
  m_output.append(buffer, static_cast<size_t>(n));
  return true;
}

bool CTerminalServer::WaitFor(const std::string& text, int timeoutMs, size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_output.size() < from || m_output.find(text, from) == std::string::npos) {
    const int left = MsLeft(deadline);
    if (left <= 0 || !ReadSome(left))
      return false;
  }
  return true;
}

void CTerminalServer::Drain(int quietMs) {
  for (int i = 0; i < 1000 && ReadSome(quietMs); i++) {
  }
}

void CTerminalServer::Type(const std::string& keys) {
  if (write(m_master, keys.data(), keys.size()) < 0) {
  }
}

void CTerminalServer::Resize(int columns, int rows) {
  winsize size;
  std::memset(&size, 0, sizeof size);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(m_master, TIOCSWINSZ, &size);
}

int CTerminalServer::WaitExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline)
      return -1;
    ReadSome(20);  // a program that writes as it ends must not fill the terminal
  }
}
