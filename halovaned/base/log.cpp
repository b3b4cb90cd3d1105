#include "log.h"

#include <unistd.h>

#include <cstdio>

#include "terminal.h"

namespace {

const size_t kMaxQueued = 16 * 1024;

struct _Log {
  bool checked = false;
  bool terminal = false;
  CTerminal tty;
  long dropped = 0;
};

_Log& TheLog() {
  static _Log log;
  if (!log.checked) {
    log.checked = true;
    std::string error;
    log.terminal = isatty(STDERR_FILENO) == 1 && log.tty.Open(STDERR_FILENO, error);
  }
  return log;
}

}  // namespace

void Log(const std::string& text) {
  _Log& log = TheLog();
  const std::string line = "halovaned: " + text + "\n";
  if (!log.terminal) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  log.tty.Drain();
  if (log.tty.Queued() + line.size() > kMaxQueued) {
    log.dropped++;
    return;
  }
  if (log.dropped > 0) {
    log.tty.Write("halovaned: " + std::to_string(log.dropped) +
                  " lines of the log lost while the terminal took nothing\n");
    log.dropped = 0;
  }
  log.tty.Write(line);
}

void FinishLog() {
  _Log& log = TheLog();
  if (log.terminal)
    log.tty.Finish(200);
}
