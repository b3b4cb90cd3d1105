#include "old-broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits up to 100 ms at a time until `fd` is readable; false once stopped or closed.
bool ReadAll(int fd, void* data, size_t size, const std::atomic<bool>& stop) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    pollfd p = {fd, POLLIN, 0};
    if (stop || poll(&p, 1, 100) < 0)
      return false;
    if (!(p.revents & (POLLIN | POLLHUP)))
      continue;
    const ssize_t n = read(fd, at, size);
    if (n <= 0)
      return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A packet's remaining length: seven bits a byte, the high bit set while more follow.
std::string Length(size_t size) {
  std::string out;
  do {
    char byte = static_cast<char>(size % 128);
    size /= 128;
    if (size > 0)
      byte = static_cast<char>(byte | 0x80);
    out += byte;
  } while (size > 0);
  return out;
}

std::string Publish(const std::string& topic, const std::string& payload) {
  std::string body;
  body += static_cast<char>(topic.size() >> 8);
  body += static_cast<char>(topic.size() & 0xFF);
  body += topic + payload;
  return std::string(1, '\x30') + Length(body.size()) + body;
}

}  // namespace

COldBroker::~COldBroker() {
  m_stop = true;
  if (m_thread.joinable())
    m_thread.join();
  if (m_listen >= 0)
    close(m_listen);
}

bool COldBroker::Start(const std::vector<std::pair<std::string, std::string>>& messages) {
  m_messages = messages;
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(m_listen, 4) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return false;
  m_port = ntohs(a.sin_port);
  m_thread = std::thread(&COldBroker::Run, this);
  return true;
}

std::vector<int> COldBroker::Levels() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_levels;
}

void COldBroker::Run() {
  while (!m_stop) {
    pollfd p = {m_listen, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    Serve(fd);
    close(fd);
  }
}

void COldBroker::Serve(int fd) {
  bool greeted = false, delivered = false;
  for (;;) {
    unsigned char type = 0;
    if (!ReadAll(fd, &type, 1, m_stop))
      return;
    size_t length = 0, shift = 0;
    unsigned char byte = 0;
    do {
      if (!ReadAll(fd, &byte, 1, m_stop))
        return;
      length |= static_cast<size_t>(byte & 0x7F) << shift;
      shift += 7;
    } while ((byte & 0x80) && shift < 28);
    std::string body(length, '\0');
    if (length && !ReadAll(fd, &body[0], length, m_stop))
      return;
    if ((type >> 4) == 1 && !greeted) {
      // CONNECT: the protocol's name ("\0\4MQTT"), then its level.
      const int level = body.size() > 6 ? static_cast<unsigned char>(body[6]) : -1;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_levels.push_back(level);
      }
      if (level != 4) {
        WriteAll(fd, std::string("\x20\x02\x00\x01", 4));
        return;
      }
      if (!WriteAll(fd, std::string("\x20\x02\x00\x00", 4)))
        return;
      greeted = true;
    } else if ((type >> 4) == 8 && !delivered && body.size() >= 2) {
      // SUBSCRIBE: granted at QoS 0, then the messages.
      std::string suback = "\x90\x03";
      suback += body.substr(0, 2);
      suback += '\0';
      if (!WriteAll(fd, suback))
        return;
      for (const auto& m : m_messages)
        if (!WriteAll(fd, Publish(m.first, m.second)))
          return;
      delivered = true;
    }
  }
}
