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
  // wrong; `why` says what. With `multicast` olad listens on the interface that
  // multicast leaves this machine by; otherwise it must be the only E1.31 receiver here.
  EStart Start(const std::vector<int>& universes, bool multicast, std::string& why);
  // The target for a device line that reaches it: "127.0.0.1" or "multicast".
  const std::string& Target() const { return m_target; }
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
  std::string m_target;
};

// Universes for a test: `count` in a row, from a first that differs from process to
// process, so that tests of runs side by side don't meet in multicast groups.
int FirstUniverse(int count);
