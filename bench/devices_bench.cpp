// Per output frame: what a device costs the server, for each type at 50, 500 and 2000
// LEDs: picking and ordering the LEDs, the wire format and the non-blocking writes, to a
// real receiver on this machine (a UDP socket, a TCP peer, a pseudo-terminal) that a
// thread of its own drains.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "clock.h"
#include "devices.h"

namespace {

// Reads and forgets what arrives on a descriptor until stopped.
class CDrain {
 public:
  explicit CDrain(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
  ~CDrain() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
  }

 private:
  void Run() {
    char buffer[65536];
    while (!m_stop) {
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(m_fd, buffer, sizeof buffer) < 0)
        usleep(1000);
    }
  }
  int m_fd;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

int Bound(int type, int& port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  port = ntohs(a.sin_port);
  if (type == SOCK_STREAM)
    listen(fd, 1);
  return fd;
}

// Writes out what a stream device still holds, as the server's loop would.
void Pump(CDevice& device) {
  for (;;) {
    short events = 0;
    const int fd = device.Watch(events);
    if (fd < 0 || !(events & POLLOUT))
      return;
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 1000) <= 0)
      return;
    device.Ready(fd, p.revents, MonotonicUs());
  }
}

void BM_Device(benchmark::State& state, const std::string& type) {
  const int leds = static_cast<int>(state.range(0));
  _DeviceConfig config;
  config.name = "bench";
  config.type = type;
  config.host = "127.0.0.1";
  config.order[0] = 1;  // grb, so the colours are reordered as most strips need
  config.order[1] = 0;
  for (int i = 0; i < leds; i++)
    config.leds.push_back(i);
  std::unique_ptr<CDrain> drain;
  int listener = -1;
  if (type == "adalight") {
    int master = -1, slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    config.path = ttyname(slave);
    drain.reset(new CDrain(master));
    close(slave);
  } else if (type == "opc") {
    listener = Bound(SOCK_STREAM, config.port);
  } else {
    drain.reset(new CDrain(Bound(SOCK_DGRAM, config.port)));
  }
  std::unique_ptr<CDevice> device = MakeDevice(config);
  device->Service(MonotonicUs());
  if (listener >= 0) {
    const int connection = accept(listener, nullptr, nullptr);
    drain.reset(new CDrain(connection));
    for (int i = 0; i < 100 && device->State().find("connected") != 0; i++) {
      short events = 0;
      const int fd = device->Watch(events);
      pollfd p = {fd, events, 0};
      if (fd >= 0 && poll(&p, 1, 10) > 0)
        device->Ready(fd, p.revents, MonotonicUs());
    }
  }
  if (device->State().find("opened") != 0 && device->State().find("connected") != 0 &&
      device->State().find("sending") != 0) {
    state.SkipWithError(device->State().c_str());
    return;
  }
  std::vector<protocol::_Rgb> colours(static_cast<size_t>(leds));
  _Frame frame;
  frame.colours = colours;
  uint8_t k = 0;
  for (auto _ : state) {
    for (protocol::_Rgb& c : colours)
      c = {k, static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 2)};
    k++;
    frame.nowUs = MonotonicUs();
    device->Show(frame);
    Pump(*device);
  }
  device.reset();
  drain.reset();
  if (listener >= 0)
    close(listener);
  state.SetLabel(type);
}

BENCHMARK_CAPTURE(BM_Device, wled, std::string("wled"))
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Device, ddp, std::string("ddp"))
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Device, e131, std::string("e131"))
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Device, opc, std::string("opc"))
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Device, adalight, std::string("adalight"))
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
