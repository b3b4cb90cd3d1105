// Per frame: the client library's work for one frame of N by N cells against a real
// light server with the default lights: every cell added, the lights' means, the send.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "halovane.h"

namespace {

// The server as a child process on a port of the system's choosing.
struct SServer {
  pid_t pid = -1;
  int port = 0;

  bool Start() {
    int out[2];
    if (pipe(out) != 0)
      return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(HALOVANED_BIN, HALOVANED_BIN, "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    return port > 0;
  }
  ~SServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_LibraryFrame(benchmark::State& state) {
  SServer server;
  if (!server.Start()) {
    state.SkipWithError("no light server");
    return;
  }
  void* h = halovane_init();
  if (!halovane_connect(h, nullptr, server.port, 5000000)) {
    state.SkipWithError(halovane_geterror(h));
    halovane_destroy(h);
    return;
  }
  const int n = static_cast<int>(state.range(0));
  halovane_setscanrange(h, n, n);
  int rgb[3] = {10, 20, 30};

  for (auto _ : state) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        rgb[0] = (i * 2) & 255;
        halovane_addpixelxy(h, i, j, rgb);
      }
    if (!halovane_sendrgb(h, 1, nullptr)) {
      state.SkipWithError(halovane_geterror(h));
      break;
    }
  }
  state.SetLabel(std::to_string(halovane_getnrlights(h)) + " lights");
  halovane_destroy(h);
}

BENCHMARK(BM_LibraryFrame)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
