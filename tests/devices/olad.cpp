#include "olad.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "fixture.h"

#ifndef OLA_PROBE
#error "OLA_PROBE must name ola_probe.py"
#endif

namespace {

const char* const kOlad = "/usr/bin/olad";
const char* const kPython = "/usr/bin/python3";
const char* const kSetpriv = "/usr/bin/setpriv";
// Every plugin of OLA 0.10 but E1.31, off.
const char* const kOtherPlugins[] = {
    "artnet",  "dummy",   "espnet",           "ftdidmx", "gpio",     "karate",   "kinet",
    "milinst", "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",   "sandnet",
    "shownet", "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial"};

bool Runs(const std::vector<std::string>& command) {
  CChildProcess p;
  return p.Start(command) && p.WaitExit(60000) && p.ExitStatus() == 0;
}

}  // namespace

COlad::EStart COlad::Start(const std::vector<int>& universes, std::string& why) {
  if (access(kOlad, X_OK) != 0) {
    why = "olad is not installed (Debian package ola)";
    return kUnavailable;
  }
  if (!Runs({kPython, "-c", "import ola.ClientWrapper"})) {
    why = "OLA's Python client is missing (Debian package ola-python)";
    return kUnavailable;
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
  WriteFile(config + "/ola-e131.conf",
            "enabled = true\ninput_ports = " + std::to_string(universes.size()) +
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
  const int rpc = FreePort();
  int http = FreePort();
  while (http == rpc)
    http = FreePort();
  command.insert(command.end(),
                 {kOlad, "--config-dir", config, "--rpc-port", std::to_string(rpc), "--http-port",
                  std::to_string(http), "--log-level", "3", "--no-register-with-dns-sd"});
  if (!m_olad.Start(command)) {
    why = "cannot start olad";
    return kFailed;
  }
  std::vector<std::string> probe = {kPython, OLA_PROBE, std::to_string(rpc)};
  for (int u : universes)
    probe.push_back(std::to_string(u));
  if (!m_probe.Start(probe) || !m_probe.WaitForOutput("ready\n", 60000)) {
    why = "olad did not come up with its E1.31 ports patched: " + m_probe.Stdout() +
          m_probe.Stderr() + "\nolad said:\n" + m_olad.Stderr();
    return kFailed;
  }
  return kReady;
}

bool COlad::WaitFor(int universe, int priority, const std::string& hex, int timeoutMs) {
  const std::string line =
      std::to_string(universe) + " " + std::to_string(priority) + " " + hex + "\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string& seen = m_probe.Stdout();
    const size_t at = seen.find(line, m_mark);
    if (at != std::string::npos && (at == 0 || seen[at - 1] == '\n'))
      return true;
    if (std::chrono::steady_clock::now() >= deadline || !m_probe.Running())
      return false;
    usleep(10000);
  }
}
