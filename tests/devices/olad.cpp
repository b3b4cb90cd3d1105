#include "olad.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "fixture.h"

#ifndef OLA_PROBE
#error "OLA_PROBE must name ola_probe.py"
#endif

namespace {

const char* const kOlad = "/usr/bin/olad";
const char* const kPython = "/usr/bin/python3";
const char* const kSetpriv = "/usr/bin/setpriv";
const int kE131Port = 5568;
// Every plugin of OLA 0.10 but E1.31, off.
const char* const kOtherPlugins[] = {
    "artnet",  "dummy",   "espnet",           "ftdidmx", "gpio",     "karate",   "kinet",
    "milinst", "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",   "sandnet",
    "shownet", "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial"};

// A command that cannot start, is still running after 60 seconds or exits with a status other than
// 0 gives false alike.
bool Runs(const std::vector<std::string>& command) {
  CChildProcess p;
  return p.Start(command) && p.WaitExit(60000) && p.ExitStatus() == 0;
}

// The address multicast to 239.255.0.0/16 leaves this machine from, or "" without a route
// (or with one only through the loopback, which olad doesn't listen on).
std::string MulticastSource() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(5568);
  a.sin_addr.s_addr = htonl(0xEFFF0001u);
  socklen_t size = sizeof a;
  std::string source;
  char text[INET_ADDRSTRLEN];
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
      (ntohl(a.sin_addr.s_addr) >> 24) != 127 && inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
    source = text;
  close(fd);
  return source;
}

// Whether some process already has a UDP socket on `port`, as /proc/net/udp lists them.
bool PortTaken(int port) {
  // The tables print a port as four uppercase hex digits: 5568 is looked for as ":15C0".
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::istringstream lines(ReadFile(table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string slot, local;
      // The second word is the local address with its port; comparing the last five characters
      // finds the port whatever address it is bound to.
      if (words >> slot >> local && local.size() > 5 && local.substr(local.size() - 5) == hex)
        return true;
    }
  }
  return false;
}

enum EReady { kUp, kPortTaken, kAgain, kWrong };

// Up to a minute for the probe to find olad's ports patched; olad whose E1.31 plugin did
// not start never gets there, and says so at once. Its RPC and HTTP ports were free when
// chosen, but another test may take one before olad binds it: then it is started again.
EReady WaitUntilReady(CChildProcess& olad, CChildProcess& probe) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && probe.Running()) {
    if (probe.Stdout().find("ready\n") != std::string::npos)
      return kUp;
    const std::string& said = olad.Stderr();
    if (said.find("Failed to start E1.31") != std::string::npos)
      return PortTaken(kE131Port) ? kPortTaken : kWrong;
    if (said.find("Failed to start the HTTP server") != std::string::npos ||
        said.find("Could not listen on the RPC port") != std::string::npos || !olad.Running())
      return kAgain;
    usleep(20000);
  }
  return probe.Stdout().find("ready\n") != std::string::npos ? kUp : kWrong;
}

}  // namespace

int FirstUniverse(int count) {
  // The process id picks one of 63999 / count blocks that don't overlap. With count 4 there are
  // 15999 blocks: id 20000 gives block 4001 and universe 16005, and the last block ends at 63996.
  // `count` must be from 1 to 63999.
  return 1 + static_cast<int>(getpid() % (63999 / count)) * count;
}

COlad::EStart COlad::Start(const std::vector<int>& universes, bool multicast, std::string& why) {
  if (access(kOlad, X_OK) != 0) {
    why = "olad is not installed (Debian package ola)";
    return kUnavailable;
  }
  if (!Runs({kPython, "-c", "import ola.ClientWrapper"})) {
    why = "OLA's Python client is missing (Debian package ola-python)";
    return kUnavailable;
  }
  // olad binds the E1.31 port for either: a program that has it stops olad's plugin, and
  // for unicast a second receiver on it would take some of the datagrams meant for olad.
  if (PortTaken(kE131Port)) {
    why = "UDP port 5568, the E1.31 port, is taken by another program on this machine";
    return kUnavailable;
  }
  std::string ip;
  if (multicast) {
    ip = MulticastSource();
    if (ip.empty()) {
      why = "this machine has no route for multicast but through the loopback";
      return kUnavailable;
    }
    m_target = "multicast";
  } else {
    m_target = "127.0.0.1";
  }
  std::vector<std::string> command;
  const bool root = geteuid() == 0;
  const passwd* user = root ? getpwnam("olad") : nullptr;
  if (root) {
    if (!user || access(kSetpriv, X_OK) != 0) {
      why = "running as root without an olad user or setpriv to run olad as it";
      return kUnavailable;
    }
    command = {kSetpriv, "--reuid=" + std::to_string(user->pw_uid),
               "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--"};
  }
  const std::string config = m_dir.File("ola");
  mkdir(config.c_str(), 0700);
  for (const char* plugin : kOtherPlugins)
    WriteFile(config + "/ola-" + plugin + ".conf", "enabled = false\n");
  WriteFile(config + "/ola-e131.conf", "enabled = true\nip = " + ip +
                                           "\ninput_ports = " + std::to_string(universes.size()) +
                                           "\noutput_ports = 0\nignore_preview = true\n");
  if (root) {
    // olad keeps its settings in the folder: all of it is the olad user's.
    chmod(m_dir.Path().c_str(), 0755);
    std::vector<std::string> files = {config, config + "/ola-e131.conf"};
    for (const char* plugin : kOtherPlugins)
      files.push_back(config + "/ola-" + plugin + ".conf");
    for (const std::string& f : files) {
      if (chown(f.c_str(), user->pw_uid, user->pw_gid) != 0) {
        why = "cannot give olad its configuration folder";
        return kFailed;
      }
    }
  }
  for (int attempt = 1;; attempt++) {
    const int rpc = FreePort();
    int http = FreePort();
    while (http == rpc)
      http = FreePort();
    std::vector<std::string> run = command;
    run.insert(run.end(),
               {kOlad, "--config-dir", config, "--rpc-port", std::to_string(rpc), "--http-port",
                std::to_string(http), "--log-level", "3", "--no-register-with-dns-sd"});
    if (!m_olad.Start(run)) {
      why = "cannot start olad";
      return kFailed;
    }
    std::vector<std::string> probe = {kPython, OLA_PROBE, std::to_string(rpc)};
    for (int u : universes)
      probe.push_back(std::to_string(u));
    if (!m_probe.Start(probe)) {
      why = "cannot start " + std::string(OLA_PROBE);
      return kFailed;
    }
    const EReady ready = WaitUntilReady(m_olad, m_probe);
    if (ready == kUp)
      return kReady;
    if (ready == kPortTaken) {  // taken since it was looked at
      why = "olad could not start its E1.31 plugin: UDP port 5568 is taken by another program";
      return kUnavailable;
    }
    if (ready == kWrong || attempt == 3)
      break;
    m_probe.Kill();
    m_olad.Kill();
  }
  why = "olad did not come up with its E1.31 ports patched: " + m_probe.Stdout() +
        m_probe.Stderr() + "\nolad said:\n" + m_olad.Stderr();
  return kFailed;
}

bool COlad::WaitFor(int universe, int priority, const std::string& hex, int timeoutMs) {
  // The newline at the end makes the whole of `hex` count: a line still being written, or one with
  // more channels, doesn't match.
  const std::string line =
      std::to_string(universe) + " " + std::to_string(priority) + " " + hex + "\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string& seen = m_probe.Stdout();
    const size_t at = seen.find(line, m_mark);
    if (at != std::string::npos && (at == 0 || seen[at - 1] == '\n'))
      return true;
    // Checked after the search, so even a timeout of 0 looks once, and output the probe left
    // before it ended is still found.
    if (std::chrono::steady_clock::now() >= deadline || !m_probe.Running())
      return false;
    usleep(10000);
  }
}
