#include "signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_reload = 0;

void OnReload(int) {
  g_reload = 1;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
}

void OnStop(int signal) {
  g_caught = signal;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
}

}  // namespace

int InstallStopSignals() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return -1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnReload;
  sigaction(SIGHUP, &action, nullptr);
  return g_pipe[0];
}

void IgnoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

int CaughtSignal() {
  return g_caught;
}

bool TakeReload() {
  char bytes[64];
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  const bool reload = g_reload != 0;
  g_reload = 0;
  return reload;
}
