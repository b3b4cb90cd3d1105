#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A terminal in raw mode, so the output arrives as written: [0] the side the test
// reads, [1] the one the child writes.
bool OpenTerminal(int ends[2]) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    return false;
  const char* name = ptsname(master);
  const int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios mode;
  if (slave < 0 || tcgetattr(slave, &mode) != 0)
    return false;
  cfmakeraw(&mode);
  if (tcsetattr(slave, TCSANOW, &mode) != 0)
    return false;
  ends[0] = master;
  ends[1] = slave;
  return true;
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, '|');)
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

}  // namespace

CChildProcess::~CChildProcess() {
  Kill();
}

bool CChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const SStreams& streams) {
  int out[2], err[2];
  if (streams.outputTerminal) {
    if (!OpenTerminal(out))
      return false;
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0)
    return false;
  if (streams.outputWithoutReader) {
    close(out[0]);
    out[0] = -1;
  }

  std::vector<std::string> environment;
  for (char** e = environ; *e; e++)
    environment.push_back(*e);
  for (const std::string& entry : env) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (auto it = environment.begin(); it != environment.end();)
      it = it->compare(0, name.size(), name) == 0 ? environment.erase(it) : it + 1;
    if (entry.size() > name.size())
      environment.push_back(entry);
  }
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv)
    cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : environment)
    cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  m_pid = fork();
  if (m_pid < 0)
    return false;
  if (m_pid == 0) {
    setpgid(0, 0);  // own group, so Kill reaches what the child starts
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : streams.closed)
      close(fd);
    execve(cargv[0], cargv.data(), cenv.data());
    dprintf(2, "exec %s: %s\n", cargv[0], strerror(errno));
    _exit(127);
  }
  setpgid(m_pid, m_pid);
  close(out[1]);
  close(err[1]);
  m_out = out[0];
  m_err = err[0];
  m_exited = false;
  // A restart is read afresh: a wait must not find what the last run said.
  m_stdout.clear();
  m_stderr.clear();
  return true;
}

void CChildProcess::Drain(int timeoutMs) {
  pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
  if (m_out < 0 && m_err < 0)
    return;
  if (poll(fds, 2, timeoutMs) <= 0)
    return;
  char buffer[4096];
  for (int i = 0; i < 2; i++) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? m_stdout : m_stderr).append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (n < 0 && errno != EINTR)) {
      close(fds[i].fd);
      (i == 0 ? m_out : m_err) = -1;
    }
  }
}

void CChildProcess::Reap(bool block) {
  if (m_pid <= 0 || m_exited)
    return;
  int status;
  if (waitpid(m_pid, &status, block ? 0 : WNOHANG) == m_pid) {
    m_exited = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

bool CChildProcess::WaitExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Reap(false);
    if (m_exited)
      break;
    if (Clock::now() >= deadline)
      return false;
    Drain(std::min(20, MsLeft(deadline)));
    if (m_out < 0 && m_err < 0)
      usleep(5000);
  }
  // The output that was still in the pipes when it ended; bounded, since a grandchild
  // may still hold them open.
  const auto drainEnd = Clock::now() + std::chrono::milliseconds(500);
  while ((m_out >= 0 || m_err >= 0) && Clock::now() < drainEnd)
    Drain(20);
  return true;
}

bool CChildProcess::WaitForOutput(const std::string& text, int timeoutMs, bool fromStderr) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string& stream = fromStderr ? m_stderr : m_stdout;
  for (;;) {
    if (stream.find(text) != std::string::npos)
      return true;
    if (Clock::now() >= deadline)
      return false;
    Reap(false);
    if (m_exited && m_out < 0 && m_err < 0)
      return stream.find(text) != std::string::npos;
    Drain(std::min(20, MsLeft(deadline)));
    if (m_out < 0 && m_err < 0)
      usleep(5000);
  }
}

bool CChildProcess::Running() {
  Reap(false);
  return m_pid > 0 && !m_exited;
}

void CChildProcess::Signal(int signal) {
  if (Running())
    kill(m_pid, signal);
}

void CChildProcess::SignalGroup(int signal) {
  if (m_pid > 0)
    kill(-m_pid, signal);
}

void CChildProcess::Kill() {
  if (m_pid > 0) {
    if (!m_exited) {
      kill(-m_pid, SIGKILL);
      kill(m_pid, SIGKILL);
      Reap(true);
    } else {
      kill(-m_pid, SIGKILL);  // whatever it left behind in its group
    }
  }
  if (m_out >= 0)
    close(m_out);
  if (m_err >= 0)
    close(m_err);
  m_out = m_err = -1;
}

const std::string& CChildProcess::Stdout() {
  Drain(0);
  return m_stdout;
}

const std::string& CChildProcess::Stderr() {
  Drain(0);
  return m_stderr;
}

std::vector<std::string> EmulatorPrefix() {
  return SplitList(HALOVANE_TEST_EMULATOR);
}

std::vector<std::string> TargetCommand(const std::string& binary,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> command = EmulatorPrefix();
  command.push_back(binary);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

CTempDir::CTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/halovane-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  m_path = buffer.data();
}

CTempDir::~CTempDir() {
  if (m_path.empty())
    return;
  const std::string command = "rm -rf '" + m_path + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}
