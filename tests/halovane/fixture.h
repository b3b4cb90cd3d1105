#pragma once

// A real halovaned started for one test, its record read back, and raw TCP peers for
// the hostile cases on either side of the link.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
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

using Clock = std::chrono::steady_clock;

// What is left until the deadline, never less than 0.
int MsLeft(Clock::time_point deadline);
// 127.0.0.1 at the port.
sockaddr_in Loopback(int port);

// A port that nothing listens on just now (SOCK_DGRAM: that nothing uses).
int FreePort(int type = SOCK_STREAM);

// A port held bound without listening: connections to it are refused, and no other
// socket of this machine is given it until it is released.
class CReservedPort {
 public:
  CReservedPort();
  ~CReservedPort() { Release(); }
  CReservedPort(const CReservedPort&) = delete;
  CReservedPort& operator=(const CReservedPort&) = delete;
  int Port() const { return m_port; }
  void Release();

 private:
  int m_fd = -1;
  int m_port = 0;
};

class CServerProcess {
 public:
  // `config`: the configuration text, or empty for the default one (no --config).
  bool Start(const std::string& config, const std::vector<std::string>& extra = {}, int port = 0);
  // Starts the server behind `prefix`, a command that runs its arguments (a shell that
  // sets a limit or closes streams). With `banner` false its output is not read: it is
  // up once it takes a connection on a free port.
  void Wrap(const std::vector<std::string>& prefix, bool banner = true) {
    m_prefix = prefix;
    m_banner = banner;
  }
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
  std::vector<std::string> m_prefix;
  bool m_banner = true;
};

// `sh -c SCRIPT sh`: runs the command that follows after SCRIPT, which ends in
// `exec "$@"` (with redirections or limits of its own).
std::vector<std::string> Shell(const std::string& script);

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
  int Fd() const { return m_fd; }
  void Close();

 private:
  int m_fd = -1;
  bool m_closed = false;
};

// A hostile or broken stand-in for the server: answers the n-th request it receives
// (a line, or a compact frame's line and bytes) with replies[n] (raw bytes, sent as they
// are) and then stays silent.
class CFakeServer {
 public:
  explicit CFakeServer(std::vector<std::string> replies, bool closeAfter = false);
  ~CFakeServer();
  int Port() const { return m_port; }
  // The requests received so far, each without its line end; a compact frame's bytes
  // follow its line after a '\n'.
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<std::string> m_replies;
  bool m_closeAfter;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A program on a pseudo-terminal, what it draws collected. The destructor kills and
// reaps it.
class CTerminalServer {
 public:
  ~CTerminalServer();
  // `columns` and `rows` 0: a terminal that does not tell its size.
  bool Start(const std::vector<std::string>& command, int columns = 0, int rows = 0);
  // Waits until the output from byte `from` on holds `text`.
  bool WaitFor(const std::string& text, int timeoutMs, size_t from = 0);
  // Reads what the program wrote until it stays quiet for `quietMs`.
  void Drain(int quietMs);
  // Keys typed on the terminal: "\x13" (Ctrl-S) stops its output, "\x11" resumes it.
  void Type(const std::string& keys);
  void Resize(int columns, int rows);
  // The exit status (128 + signal when a signal ended it), or -1 after `timeoutMs`.
  int WaitExit(int timeoutMs);
  pid_t Pid() const { return m_pid; }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadSome(int timeoutMs);

  pid_t m_pid = -1;
  int m_master = -1;
  std::string m_output;
};

// The handshake of a server with the given lights, as the fake one sends it.
std::string Greeting(const std::vector<std::string>& lightLines);
