#pragma once

// A real halovaned started for one test, its record read back, and raw TCP peers for
// the hostile cases on either side of the link.

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"

struct _Record {
  double t = 0;
  int priority = -1;
  std::vector<std::pair<std::string, std::array<int, 3>>> lights;

  std::array<int, 3> Light(const std::string& name) const;
};

// One parsed line per record line; a line that does not parse yields priority -1.
std::vector<_Record> ParseRecord(const std::string& text);

// A port that nothing listens on just now.
int FreePort();

class CServerProcess {
 public:
  // `config`: the configuration text, or empty for the default one (no --config).
  bool Start(const std::string& config, const std::vector<std::string>& extra = {}, int port = 0);
  int Port() const { return m_port; }
  std::string RecordPath() const { return m_dir.File("record.jsonl"); }
  std::string ConfigPath() const { return m_dir.File("lights.conf"); }
  std::vector<_Record> Records() const { return ParseRecord(ReadFile(RecordPath())); }
  // Waits until the record holds at least `count` lines.
  bool WaitForRecords(size_t count, int timeoutMs) const;
  CChildProcess& Process() { return m_process; }

 private:
  CTempDir m_dir;
  CChildProcess m_process;
  int m_port = 0;
};

// A plain TCP peer of the server.
class CRawClient {
 public:
  ~CRawClient();
  bool Connect(int port);
  // To `host` (a numeric IPv4 or IPv6 address) from `source` when one is given.
  bool Connect(const std::string& host, int port, const std::string& source = "");
  bool Send(const std::string& data);
  // Reads until `text` arrived, the server closed the link, or the time ran out.
  std::string Read(int timeoutMs, const std::string& text = "");
  bool Closed() const { return m_closed; }
  void Close();

 private:
  int m_fd = -1;
  bool m_closed = false;
};

// A hostile or broken stand-in for the server: answers the n-th line it receives
// with replies[n] (raw bytes, sent as they are) and then stays silent.
class CFakeServer {
 public:
  explicit CFakeServer(std::vector<std::string> replies, bool closeAfter = false);
  ~CFakeServer();
  int Port() const { return m_port; }

 private:
  void Serve();

  std::vector<std::string> m_replies;
  bool m_closeAfter;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The handshake of a server with the given lights, as the fake one sends it.
std::string Greeting(const std::vector<std::string>& lightLines);
