#include "link.h"

#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "protocol.h"
#include "sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

class CControlLink::CLineReader {
 public:
  CLineReader(int fd, Clock::time_point deadline) : m_fd(fd), m_deadline(deadline) {}
  // False when the link ended or the time ran out.
  bool Next(std::string& line) {
    for (;;) {
      const size_t end = m_data.find('\n');
      if (end != std::string::npos) {
        line = m_data.substr(0, end);
        m_data.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        return true;
      }
      if (m_data.size() > (1u << 20))
        return false;
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, MsLeft(m_deadline)) != 1)
        return false;
      char buffer[4096];
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        return false;
      m_data.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int m_fd;
  Clock::time_point m_deadline;
  std::string m_data;
};

namespace {

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool CControlLink::SkipLights(CLineReader& in, const std::string& first) {
  std::vector<std::string> words;
  long long n = 0;
  if (!protocol::SplitWords(first, words) || words.size() != 2 || words[0] != "LIGHTS" ||
      !protocol::ParseInt(words[1], 1, 1 << 20, n))
    return false;
  std::string line;
  for (long long i = 0; i < n; i++)
    if (!in.Next(line) || line.compare(0, 6, "LIGHT ") != 0)
      return false;
  return true;
}

CControlLink::CControlLink() = default;

CControlLink::~CControlLink() {
  if (m_fd >= 0)
    close(m_fd);
}

bool CControlLink::Open(const std::string& host, int port, int timeoutMs, std::string& reply) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  m_fd = ConnectTo(host, port, false, NowMs() + MsLeft(deadline), reply);
  if (m_fd < 0)
    return false;
  m_where = host + ":" + std::to_string(port);
  m_in.reset(new CLineReader(m_fd, deadline));
  std::string line;
  long long version = 0;
  if (!SendAll(m_fd, "HVL " + std::to_string(protocol::kVersion) + "\n") || !m_in->Next(line)) {
    reply = m_where + " did not greet (is it halovaned, and does it serve this address?)";
  } else if (!protocol::ParseHello(line, version)) {
    reply = m_where + " is not a light server: " + protocol::Quote(line);
  } else if (version != protocol::kVersion) {
    reply = m_where + " speaks protocol version " + std::to_string(version) + ", halovanectl " +
            std::to_string(protocol::kVersion);
  } else if (!m_in->Next(line) || !SkipLights(*m_in, line)) {
    reply = m_where + " sent no light list";
  } else {
    return true;
  }
  return false;
}

ELinkResult CControlLink::Ask(const std::string& json, std::string& reply) {
  if (!SendAll(m_fd, "CONTROL " + json + "\n")) {
    reply = m_where + " went away";
    return ELinkResult::kUnreachable;
  }
  reply = m_where + " did not answer";
  std::string line;
  while (m_in->Next(line)) {
    // A reload while it waits sends the new light list first.
    if (line.compare(0, 7, "LIGHTS ") == 0) {
      if (!SkipLights(*m_in, line))
        break;
      continue;
    }
    if (line.compare(0, 3, "OK ") == 0) {
      reply = line.substr(3);
      return ELinkResult::kOk;
    }
    if (line.compare(0, 3, "NO ") == 0 || line.compare(0, 4, "ERR ") == 0) {
      reply = line.substr(line[0] == 'N' ? 3 : 4);
      return ELinkResult::kRefused;
    }
    reply = m_where + " answered " + protocol::Quote(line);
    break;
  }
  return ELinkResult::kUnreachable;
}

ELinkResult SendControl(const std::string& host, int port, const std::string& json, int timeoutMs,
                        std::string& reply) {
  CControlLink link;
  if (!link.Open(host, port, timeoutMs, reply))
    return ELinkResult::kUnreachable;
  return link.Ask(json, reply);
}

int SayFailure(ELinkResult result, const std::string& reply) {
  const bool unreachable = result == ELinkResult::kUnreachable;
  std::fprintf(stderr, "halovanectl: %s%s\n", unreachable ? "" : "refused: ", reply.c_str());
  return unreachable ? kUnreachable : kRefused;
}
