#pragma once

// An Avahi daemon of a test's own: a D-Bus system bus in a folder of the test, and the
// daemon on it in a network namespace that has only a loopback, so that nothing is
// announced on, or browsed from, this machine's real networks.

#include <string>

#include "process.h"

class CAvahiHarness {
 public:
  // Why the harness cannot run here (a tool missing, not root, a daemon of the machine
  // running already); empty when it can.
  static std::string Unfit();

  // The bus; false when it did not start.
  bool StartBus();
  // The daemon on it, once it says its start is complete.
  bool StartDaemon();
  // SIGTERM, and its end awaited.
  bool StopDaemon();
  CChildProcess& Daemon() { return m_avahi; }
  // The environment entry that points a client at the bus.
  std::string BusEnv() const { return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_dir.File("bus"); }

 private:
  CTempDir m_dir;
  CChildProcess m_dbus, m_avahi;
};
