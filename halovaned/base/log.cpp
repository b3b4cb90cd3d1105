#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "clock.h"
#include "repeats.h"

namespace {

const size_t kMaxQueued = 8 * 1024;
const int64_t kRetryUs = 100000;  // a reader that took nothing is asked again this often

// Standard error opened so that no write of ours waits. A pipe or a terminal is opened a
// second time without blocking, which keeps the flag off the descriptor that the shell
// or the service manager shares with us; a socket takes sends that do not wait.
struct _Sink {
  int fd = STDERR_FILENO;
  bool socket = false;
  bool own = false;       // a second opening, ours to close
  int restoreFlags = -1;  // the flags to give standard error back at the end
};

_Sink OpenSink() {
  _Sink sink;
  struct stat status;
  if (fstat(STDERR_FILENO, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))
    return sink;  // a file takes what it is given without a reader to wait for
  if (S_ISSOCK(status.st_mode)) {
    sink.socket = true;
    return sink;
  }
  const int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    sink.fd = fd;
    sink.own = true;
    return sink;
  }
  // No second opening (no /proc): the shared descriptor itself, given back at the end.
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0 && fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)
    sink.restoreFlags = flags;
  return sink;
}

// How many bytes went out; 0 when the reader takes nothing now, -1 when it is gone.
long WriteSome(const _Sink& sink, const char* data, size_t size) {
  for (;;) {
    const ssize_t n = sink.socket ? send(sink.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : write(sink.fd, data, size);
    if (n >= 0)
      return static_cast<long>(n);
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

struct _Log {
  std::mutex lock;  // the resolver's threads stay quiet, but a log is no place to find out
  bool opened = false;
  _Sink sink;
  std::string queue;
  long dropped = 0;
  bool gone = false;  // the reader went away: nothing more goes out
  CRepeats repeats;
};

_Log& TheLog() {
  static _Log log;
  if (!log.opened) {
    log.opened = true;
    log.sink = OpenSink();
  }
  return log;
}

// True once the queue is empty.
bool Drain(_Log& log) {
  while (!log.queue.empty() && !log.gone) {
    const long n = WriteSome(log.sink, log.queue.data(), log.queue.size());
    if (n == 0)
      return false;
    if (n < 0) {
      log.gone = true;
      log.queue.clear();
      break;
    }
    log.queue.erase(0, static_cast<size_t>(n));
  }
  return true;
}

std::string LostLine(long dropped) {
  return "halovaned: " + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") +
         " dropped while standard error took nothing\n";
}

void Put(_Log& log, const std::string& text) {
  if (log.gone)
    return;
  Drain(log);
  const std::string line = "halovaned: " + text + "\n";
  const std::string lost = log.dropped > 0 ? LostLine(log.dropped) : std::string();
  if (log.queue.size() + lost.size() + line.size() > kMaxQueued) {
    log.dropped++;
    return;
  }
  log.queue += lost;
  log.queue += line;
  log.dropped = 0;
  Drain(log);
}

int64_t Service(_Log& log, int64_t nowUs) {
  std::vector<std::string> lines;
  const int64_t next = log.repeats.Due(nowUs, lines);
  for (const std::string& line : lines)
    Put(log, line);
  if (Drain(log) && log.dropped > 0 && !log.gone) {
    log.queue = LostLine(log.dropped);
    log.dropped = 0;
    Drain(log);
  }
  if (log.queue.empty())
    return next;
  const int64_t retry = nowUs + kRetryUs;
  return next < 0 || retry < next ? retry : next;
}

}  // namespace

void Log(const std::string& text) {
  _Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  Put(log, text);
}

void LogRepeating(const std::string& cause, const std::string& text) {
  _Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  const int64_t now = MonotonicUs();
  Service(log, now);  // a count whose minute is over goes out before its cause starts again
  if (log.repeats.Take(cause, text, now))
    Put(log, text);
}

int64_t ServiceLog(int64_t nowUs) {
  _Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  return Service(log, nowUs);
}

void FinishLog() {
  _Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  std::vector<std::string> lines;
  log.repeats.Due(INT64_MAX, lines);
  for (const std::string& line : lines)
    Put(log, line);
  for (int waited = 0; !Drain(log) && waited < 200; waited += 10) {
    pollfd p = {log.sink.fd, POLLOUT, 0};
    poll(&p, 1, 10);
  }
  if (log.sink.own)
    close(log.sink.fd);
  if (log.sink.restoreFlags >= 0)
    fcntl(STDERR_FILENO, F_SETFL, log.sink.restoreFlags);
  log.sink = _Sink();
  log.gone = true;
}
