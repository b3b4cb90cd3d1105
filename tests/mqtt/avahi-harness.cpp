#include "avahi-harness.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* const kTools[] = {"/usr/bin/dbus-daemon",  "/usr/sbin/avahi-daemon",
                              "/usr/bin/avahi-browse", "/usr/bin/avahi-publish",
                              "/usr/bin/unshare",      "/usr/sbin/ip"};

// Whether the pid file of an Avahi daemon names a process alive; one that a test killed
// leaves its file behind.
bool DaemonRuns() {
  const std::string pid = ReadFile("/run/avahi-daemon/pid");
  return !pid.empty() && kill(std::atoi(pid.c_str()), 0) == 0;
}

}  // namespace

std::string CAvahiHarness::Unfit() {
  for (const char* tool : kTools)
    if (access(tool, X_OK) != 0)
      return std::string(tool) + " is missing (Debian packages dbus, avahi-daemon, avahi-utils)";
  if (geteuid() != 0)
    return "a network namespace of its own needs root";
  if (DaemonRuns())
    return "this machine runs an Avahi daemon already";
  return "";
}

bool CAvahiHarness::StartBus() {
  WriteFile(m_dir.File("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
            "<type>system</type><listen>unix:path=" +
                m_dir.File("bus") +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
  WriteFile(m_dir.File("avahi.conf"),
            "[server]\nuse-ipv4=yes\nuse-ipv6=no\n[publish]\npublish-hinfo=no\n"
            "publish-workstation=no\n");
  return m_dbus.Start({kTools[0], "--config-file=" + m_dir.File("bus.conf"), "--nofork",
                       "--print-address"}) &&
         m_dbus.WaitForOutput("unix:", 20000);
}

bool CAvahiHarness::StartDaemon() {
  return m_avahi.Start({kTools[4], "-n", "sh", "-c",
                        "ip link set lo up && exec avahi-daemon --no-chroot --no-drop-root "
                        "--no-rlimits -f " +
                            m_dir.File("avahi.conf")},
                       {BusEnv()}) &&
         m_avahi.WaitForOutput("Server startup complete", 20000, true);
}

bool CAvahiHarness::StopDaemon() {
  m_avahi.Signal(SIGTERM);
  return m_avahi.WaitExit(20000);
}
