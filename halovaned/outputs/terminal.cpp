#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

CTerminal::~CTerminal() {
  if (m_fd >= 0)
    close(m_fd);
}

bool CTerminal::Open(int fd, std::string& error) {
  char name[PATH_MAX];
  const int found = ttyname_r(fd, name, sizeof name);
  if (found != 0) {
    error = std::string("no terminal: ") + std::strerror(found);
    return false;
  }
  m_fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (m_fd < 0) {
    error = std::string("cannot open the terminal ") + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CTerminal::Size(int& columns, int& rows) const {
  winsize size;
  if (m_fd < 0 || ioctl(m_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

void CTerminal::Write(const std::string& text) {
  if (m_broken)
    return;
  m_queue += text;
  Drain();
}

bool CTerminal::Drain() {
  while (!m_queue.empty() && !m_broken) {
    const ssize_t n = write(m_fd, m_queue.data(), m_queue.size());
    if (n > 0) {
      m_queue.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      m_broken = true;
      m_queue.clear();
    }
  }
  return true;
}

void CTerminal::Finish(int timeoutMs) {
  for (int waited = 0; !Drain() && waited < timeoutMs; waited += 10) {
    pollfd p = {m_fd, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}
