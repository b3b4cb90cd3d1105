// Per output frame: what the web view costs the server's loop, with no browser and with
// 1 or 16 frame streams (the page's colours) of real sockets on this machine (a thread
// drains them), at 50, 256 and 2048 lights. With browsers, frames come 40 ms apart (not
// timed), so that every frame is one record to each stream, as at 25 frames a second;
// the time is then mostly the system's, sending to the streams.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "net.h"
#include "web-output.h"

namespace {

class CStatus : public CControl {
 public:
  EControlResult Execute(const _Command& command, std::string& error) override {
    (void)command;
    error = "not here";
    return EControlResult::kRefused;
  }
  void Status(_Status& status) const override {
    status.address = "127.0.0.1:24817";
    status.rate = 25;
    status.clients.assign(2, _ClientStatus());
  }
  uint64_t Changes() const override { return 0; }
};

// Browsers that ask for the frame stream and read whatever comes.
class CBrowsers {
 public:
  CBrowsers(const std::string& address, int count) {
    const size_t colon = address.rfind(':');
    const int port = std::stoi(address.substr(colon + 1));
    for (int i = 0; i < count; i++) {
      m_fds.push_back(Connect(port));
      const std::string request = "GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      SendSome(m_fds.back(), request.data(), request.size());
    }
    m_thread = std::thread([this] { Drain(); });
  }
  ~CBrowsers() {
    m_stop = true;
    m_thread.join();
    for (int fd : m_fds)
      close(fd);
  }

 private:
  static int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  void Drain() {
    std::vector<pollfd> fds;
    for (int fd : m_fds)
      fds.push_back({fd, POLLIN, 0});
    char buffer[65536];
    while (!m_stop) {
      if (poll(fds.data(), fds.size(), 20) <= 0)
        continue;
      for (const pollfd& p : fds)
        if (p.revents && recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT) < 0)
          usleep(100);
    }
  }

  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// One turn of the server's loop for the web output: what fell due, then its descriptor,
// which the server polls with all the others (here a poll of its own, so only with
// browsers, where it has something to say).
void Turn(COutput& web, bool poll) {
  web.Service(MonotonicUs());
  short events = 0;
  pollfd p = {web.Watch(events), events, 0};
  if (poll && p.fd >= 0 && ::poll(&p, 1, 0) > 0)
    web.Ready(p.fd, p.revents, MonotonicUs());
}

void WebView(benchmark::State& state) {
  const int browsers = static_cast<int>(state.range(0));
  std::vector<protocol::_Light> lights(static_cast<size_t>(state.range(1)));
  for (size_t i = 0; i < lights.size(); i++) {
    lights[i].name = "l" + std::to_string(i);
    lights[i].region = {0, 0, 1000000, 1000000};
  }
  CStatus status;
  _WebSetup setup;
  setup.lights = lights;
  CWebOutput web(setup, status);
  std::string error;
  const int listener = ListenOn("127.0.0.1", 0, error);
  const std::string address = SocketName(listener, false);
  if (listener < 0 || !web.Start(listener, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CBrowsers watching(address, browsers);
  for (int64_t until = MonotonicUs() + 500000; MonotonicUs() < until;) {
    Turn(web, true);  // the browsers are taken and get their first events
    usleep(1000);
  }
  std::vector<protocol::_Rgb> colours(lights.size());
  _Frame frame;
  frame.colours = colours;
  uint8_t n = 0;
  for (auto _ : state) {
    if (browsers > 0) {
      state.PauseTiming();
      usleep(40000);
      for (protocol::_Rgb& c : colours)
        c = protocol::_Rgb{n, static_cast<uint8_t>(n + 1), static_cast<uint8_t>(n + 2)};
      n++;
      state.ResumeTiming();
    }
    frame.nowUs = MonotonicUs();
    web.Show(frame);
    Turn(web, browsers > 0);
  }
}

BENCHMARK(WebView)
    ->ArgNames({"browsers", "lights"})
    ->ArgsProduct({{0}, {50, 256, 2048}})
    ->Unit(benchmark::kMicrosecond);
// A frame each 40 ms: a hundred of them, four seconds a case.
BENCHMARK(WebView)
    ->ArgNames({"browsers", "lights"})
    ->ArgsProduct({{1, 16}, {50, 256, 2048}})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
