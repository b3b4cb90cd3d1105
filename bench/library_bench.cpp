// Per frame: the client library's work for one frame of N by N cells against a real
// light server with the default lights: every cell added, the lights' means, the send;
// and black-border detection alone.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "blackborder.h"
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

// Arguments: N; the picture, 0 the gradient of every cell lit, 1 a film in the bars of a
// 2.39:1 letterbox (a border in force); and 1 for black-border detection on, 0 off.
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
  const bool letterbox = state.range(1) != 0;
  const bool detection = state.range(2) != 0;
  if (!detection)
    halovane_setoption(h, -1, "blackborder off");
  halovane_setscanrange(h, n, n);
  const int bar = letterbox ? n * 128 / 1000 : 0;  // 12.8 % of the height, top and bottom
  int rgb[3] = {10, 20, 30};

  for (auto _ : state) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        const bool black = j < bar || j >= n - bar;
        rgb[0] = black ? 0 : (i * 2) & 255;
        rgb[1] = black ? 0 : 20;
        rgb[2] = black ? 0 : 30;
        halovane_addpixelxy(h, i, j, rgb);
      }
    if (!halovane_sendrgb(h, 1, nullptr)) {
      state.SkipWithError(halovane_geterror(h));
      break;
    }
  }
  state.SetLabel(std::to_string(halovane_getnrlights(h)) + " lights, " +
                 (letterbox ? "letterbox" : "gradient") + ", detection " +
                 (detection ? "on" : "off"));
  halovane_destroy(h);
}

// One send's detection on N by N cells, the picture as above, the border in force.
void BM_BlackBorder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int bar = state.range(1) != 0 ? n * 128 / 1000 : 0;
  std::vector<protocol::_Rgb> cells(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      cells[static_cast<size_t>(j) * n + i] =
          j < bar || j >= n - bar ? protocol::_Rgb{0, 0, 0}
                                  : protocol::_Rgb{static_cast<uint8_t>(i * 2), 20, 30};
  CBlackBorder border;
  _BorderOptions options;
  options.frames = 1;
  border.SetOptions(options);
  border.Update(cells, n, n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(border.Update(cells, n, n));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(bar ? "letterbox, " : "gradient, ") + "border of " +
                 std::to_string(border.InForce().top) + " rows");
}

BENCHMARK(BM_BlackBorder)->ArgsProduct({{32, 128}, {0, 1}})->ArgNames({"N", "letterbox"});

BENCHMARK(BM_LibraryFrame)
    ->ArgsProduct({{32, 128}, {0, 1}, {0, 1}})
    ->ArgNames({"N", "letterbox", "detection"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
