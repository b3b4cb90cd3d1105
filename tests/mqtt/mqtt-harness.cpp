// The MQTT output in a loop of its own, as the server's would run it, over a stand-in for
// the control core: for tests against a real broker. `mqtt-harness LIGHTS_FILE` reads
// the file's mqtt line. Standard output gets "executed COMMAND" per command and
// "mqtt: STATE" per change of the state. SIGUSR1 makes a change as another caller
// would (the colour 00ff00), SIGUSR2 twenty changes 10 ms apart. On SIGTERM it stops as
// the server does and prints the longest the loop went without turning.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clock.h"
#include "config.h"
#include "fake-control.h"
#include "mqtt.h"
#include "signals.h"

namespace {

class CPrintingControl : public CFakeControl {
 public:
  EControlResult Execute(const _Command& c, std::string& error) override {
    const EControlResult result = CFakeControl::Execute(c, error);
    std::printf("executed %s\n", Describe(c).c_str());
    std::fflush(stdout);
    return result;
  }
};

int g_signalPipe[2] = {-1, -1};

void OnUserSignal(int signal) {
  const char c = signal == SIGUSR1 ? '1' : '2';
  ssize_t written = write(g_signalPipe[1], &c, 1);
  (void)written;
}

_Command Colour(unsigned hex) {
  _Command c;
  c.command = "colour";
  c.rgb.r = hex >> 16;
  c.rgb.g = (hex >> 8) & 0xFF;
  c.rgb.b = hex & 0xFF;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mqtt-harness LIGHTS_FILE\n");
    return 2;
  }
  _Config config;
  std::string error;
  if (!LoadConfig(argv[1], config, error) || !config.mqtt.enabled) {
    std::fprintf(stderr, "mqtt-harness: %s\n", error.empty() ? "no mqtt line" : error.c_str());
    return 1;
  }
  IgnoreBrokenPipes();
  const int stopFd = InstallStopSignals();
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return 1;
  struct sigaction action = {};
  action.sa_handler = OnUserSignal;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
  CPrintingControl control;
  std::unique_ptr<CMqtt> mqtt = MakeMqtt(config.mqtt, control, "", error);
  if (!mqtt) {
    std::fprintf(stderr, "mqtt-harness: %s\n", error.c_str());
    return 1;
  }
  std::string said;
  int burstLeft = 0;
  int64_t nextBurstUs = 0;
  int64_t lastTurnUs = MonotonicUs();
  int64_t longestGapUs = 0;
  for (;;) {
    int64_t now = MonotonicUs();
    longestGapUs = std::max(longestGapUs, now - lastTurnUs);
    lastTurnUs = now;
    if (burstLeft > 0 && now >= nextBurstUs) {
      control.Execute(Colour(0x010000u * burstLeft), error);
      burstLeft--;
      nextBurstUs = now + 10000;
    }
    // The server's loop turns at least once a frame; 40 ms is its default rate.
    int64_t wake = now + 40000;
    if (burstLeft > 0)
      wake = std::min(wake, nextBurstUs);
    wake = Earliest(mqtt->Service(now), wake);
    if (mqtt->State() != said) {
      said = mqtt->State();
      std::printf("mqtt: %s\n", said.c_str());
      std::fflush(stdout);
    }
    short events = 0;
    pollfd fds[3] = {{stopFd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {-1, 0, 0}};
    fds[2].fd = mqtt->Watch(events);
    fds[2].events = events;
    const int64_t waitMs = wake > now ? (wake - now + 999) / 1000 : 0;
    if (poll(fds, 3, static_cast<int>(waitMs)) < 0)
      continue;
    if (fds[0].revents & POLLIN)
      break;
    if (fds[1].revents) {
      char got[64];
      const ssize_t n = read(g_signalPipe[0], got, sizeof got);
      for (ssize_t i = 0; i < n; i++) {
        if (got[i] == '1')
          control.Execute(Colour(0x00ff00), error);
        else
          burstLeft = 20;
      }
    }
    if (fds[2].revents)
      mqtt->Ready(fds[2].fd, fds[2].revents, MonotonicUs());
  }
  mqtt->Stop();
  std::printf("longest turn %lld ms\n", static_cast<long long>(longestGapUs / 1000));
  std::fflush(stdout);
  return 0;
}
