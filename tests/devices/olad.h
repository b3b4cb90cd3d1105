#pragma once

// OLA's olad as a real E1.31 receiver: only its E1.31 plugin, a configuration folder of
// its own, RPC and HTTP ports chosen at run time, its input ports patched to the
// universes asked for, and what arrives read through OLA's Python client
// (ola_probe.py). olad refuses to run as root, so as root it runs as the olad user
// that Debian's package makes.

#include <string>
#include <vector>

#include "process.h"

class COlad {
 public:
  enum EStart { kReady, kUnavailable, kFailed };

  // kUnavailable when olad can't be had on this machine, kFailed when it came up
  // wrong; `why` says what.
  EStart Start(const std::vector<int>& universes, std::string& why);
  // Waits until olad shows `hex` as the channels of `universe`, sent at `priority`,
  // since the last Mark (or since it started).
  bool WaitFor(int universe, int priority, const std::string& hex, int timeoutMs);
  void Mark() { m_mark = m_probe.Stdout().size(); }
  // What olad logged (at the level that names sources and their ends of stream).
  std::string Log() { return m_olad.Stderr(); }
  std::string Seen() { return m_probe.Stdout(); }

 private:
  CTempDir m_dir;
  CChildProcess m_olad;
  CChildProcess m_probe;
  size_t m_mark = 0;
};
