#pragma once

// The real server with halovanectl beside it, and a grab client on a simulated receiver
// when a test needs one driving.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"

const int kBoundMs = 30000;  // generous: the cross build runs everything under an emulator

struct _CtlRun {
  int status = -1;
  std::string out, err;
};

class CControlTest {
 public:
  bool StartServer(const std::string& config, const std::vector<std::string>& extra = {});
  // Stops the server with SIGTERM (true when it ended with status 0); a new one may start.
  bool StopServer();
  CServerProcess& Server() { return *m_server; }
  // halovanectl -s 127.0.0.1:PORT ARGS..., to its end.
  _CtlRun Ctl(const std::vector<std::string>& args);
  // Waits until the record's last line satisfies `ok`.
  bool WaitForRecord(const std::function<bool(const _Record&)>& ok, int timeoutMs = kBoundMs);
  // A grab client on a receiver showing one grey picture, driving the server.
  bool StartGrab();
  bool WaitForLog(const std::string& text, int timeoutMs = kBoundMs) {
    return m_server->Process().WaitForOutput(text, timeoutMs, true);
  }

  CTempDir m_dir;
  std::unique_ptr<CServerProcess> m_server{new CServerProcess};
  CChildProcess m_grab;
};

using Rgb = std::array<int, 3>;
