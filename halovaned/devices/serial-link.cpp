#include "serial-link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace {

const int64_t kRetryUs = 1000000;
const int64_t kDrainCheckUs = 200000;
const char* const kAgain = "; trying again every second";

speed_t Speed(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    default:
      return B115200;
  }
}

// Opens the port raw at `baud`, keeping its settings in `saved`; -1 with the reason.
int OpenSerial(const std::string& path, int baud, termios& saved, std::string& error) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
    error = "not a serial device";
    close(fd);
    return -1;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  raw.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  cfsetispeed(&raw, Speed(baud));
  cfsetospeed(&raw, Speed(baud));
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    error = std::string("cannot set it up: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  tcflush(fd, TCIFLUSH);
  return fd;
}

// Unsent output is dropped first, so that closing does not wait for it.
void CloseSerial(int fd, const termios& saved) {
  tcflush(fd, TCOFLUSH);
  tcsetattr(fd, TCSANOW, &saved);
  close(fd);
}

long WriteSome(int fd, const iovec* parts, size_t count) {
  for (;;) {
    const ssize_t n = writev(fd, parts, static_cast<int>(count));
    if (n >= 0)
      return static_cast<long>(n);
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// What the device sends (a greeting, say) is read and thrown away; false when it is gone.
bool Discard(int fd, std::string& why) {
  uint8_t buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
    return true;
  why = n == 0 ? "hung up" : std::strerror(errno);
  return false;
}

}  // namespace

CSerialLink::CSerialLink(const std::string& path, int baud, CStateLog& log)
    : m_log(log), m_path(path), m_baud(baud) {
  std::memset(&m_saved, 0, sizeof m_saved);
}

CSerialLink::~CSerialLink() {
  Close();
}

void CSerialLink::Close() {
  if (m_fd >= 0)
    CloseSerial(m_fd, m_saved);
  m_fd = -1;
  m_outbox.Clear();
}

bool CSerialLink::Send(const iovec* parts, size_t count) {
  if (m_fd < 0 || !m_outbox.Empty())
    return false;
  if (!m_outbox.Put(m_fd, WriteSome, parts, count)) {
    Lose(std::strerror(errno));
    return false;
  }
  return true;
}

int CSerialLink::Watch(short& events) const {
  if (m_fd < 0)
    return -1;
  events = m_outbox.Empty() ? POLLIN : POLLIN | POLLOUT;
  return m_fd;
}

void CSerialLink::Ready(int fd, short revents, int64_t nowUs) {
  (void)nowUs;
  if (fd != m_fd || m_fd < 0)
    return;
  std::string why;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Lose(revents & POLLHUP ? "hung up" : "an error on the port");
    return;
  }
  if ((revents & POLLIN) && !Discard(m_fd, why)) {
    Lose(why);
    return;
  }
  if ((revents & POLLOUT) && !m_outbox.Flush(m_fd, WriteSome))
    Lose(std::strerror(errno));
}

int64_t CSerialLink::Service(int64_t nowUs) {
  if (m_fd >= 0)
    return WatchDrain(nowUs);
  if (nowUs < m_nextAttemptUs)
    return m_nextAttemptUs;
  m_nextAttemptUs = nowUs + kRetryUs;
  std::string error;
  m_fd = OpenSerial(m_path, m_baud, m_saved, error);
  if (m_fd < 0) {
    m_log.Fail("cannot open " + m_path + ": " + error + kAgain);
    return m_nextAttemptUs;
  }
  m_drain.Reset(m_outbox.Written(), nowUs);
  m_log.Set(Opened());
  m_log.Connected();
  return -1;
}

std::string CSerialLink::Opened() const {
  return "opened " + m_path + " at " + std::to_string(m_baud) + " baud";
}

// A port whose bytes stop leaving (an adapter whose device reads nothing) is failing
// until they leave again; meanwhile whole frames are dropped.
int64_t CSerialLink::WatchDrain(int64_t nowUs) {
  if (!m_drain.Due(m_outbox.Written(), !m_outbox.Empty()))
    return -1;
  switch (m_drain.Check(m_outbox.Written(), QueuedOut(m_fd), !m_outbox.Empty(), nowUs)) {
    case CDrainWatch::kStalled:
      m_log.Fail(m_path + " takes nothing: no byte has left for " +
                 std::to_string(CDrainWatch::kStallUs / 1000000) +
                 " s; frames are dropped until it drains");
      break;
    case CDrainWatch::kFlowing:
      m_log.Set(Opened());
      break;
    case CDrainWatch::kNone:
      break;
  }
  return m_drain.Waiting() ? nowUs + kDrainCheckUs : -1;
}

void CSerialLink::Lose(const std::string& why) {
  m_log.Fail("lost " + m_path + ": " + why + kAgain);
  m_log.SendFailed();
  Close();
}
