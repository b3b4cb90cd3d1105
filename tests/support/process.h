#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How a child's standard streams are set up, beyond the usual (input /dev/null, output
// and error collected through pipes).
struct SStreams {
  std::vector<int> closed;           // of 0, 1 and 2: left closed in the child
  bool outputWithoutReader = false;  // standard output a pipe nobody reads: writes fail
  bool outputTerminal = false;       // standard output a terminal (raw), collected
};

// A program under test, run as a child process with its standard output and error
// collected. Every wait is bounded; the destructor kills and reaps a child still
// running, so a test never leaves a process behind.
class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts argv[0] (a path) with extra environment entries "NAME=VALUE"; an entry
  // "NAME=" with nothing after the sign removes NAME. Standard input is /dev/null.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const SStreams& streams = {});

  // True once the child has ended; waits at most timeoutMs.
  bool WaitExit(int timeoutMs);
  // Waits until standard output (or error) holds `text`; false after timeoutMs or when
  // the child ended without writing it.
  bool WaitForOutput(const std::string& text, int timeoutMs, bool fromStderr = false);

  void Signal(int signal);
  // To the child's whole process group: reaches what it forked.
  void SignalGroup(int signal);
  void Kill();

  bool Running();
  // Exit status when the child exited, 128 + signal when a signal ended it.
  int ExitStatus() const { return m_status; }
  bool Exited() const { return m_exited; }
  pid_t Pid() const { return m_pid; }

  const std::string& Stdout();
  const std::string& Stderr();

 private:
  void Drain(int timeoutMs);
  void Reap(bool block);

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_exited = false;
  int m_status = -1;
  std::string m_stdout;
  std::string m_stderr;
};

// A binary of this build as a command: through the emulator in a cross build, as it
// is on the host.
std::vector<std::string> TargetCommand(const std::string& binary,
                                       const std::vector<std::string>& args = {});

// The emulator prefix of a cross build (empty on the host).
std::vector<std::string> EmulatorPrefix();

// A fresh empty folder below the system's temporary folder, removed by the destructor.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Whole-file helpers for fixtures.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
