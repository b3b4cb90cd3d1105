#include "openssl-peers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "fixture.h"

namespace {

const char* const kOpenssl = "/usr/bin/openssl";

bool Runs(const std::vector<std::string>& command, std::string& why, std::string* out = nullptr) {
  CChildProcess p;
  if (p.Start(command) && p.WaitExit(60000) && p.ExitStatus() == 0) {
    if (out)
      *out = p.Stdout();
    return true;
  }
  why = command[0] + " " + command[1] + " failed: " + p.Stderr();
  return false;
}

// Whether a socket of `type` can have 127.0.0.1:port: false once a peer holds it.
bool PortFree(int type, int port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(port);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return free;
}

// Waits until the child holds the port.
bool Holds(CChildProcess& process, int type, int port) {
  for (int i = 0; i < 500; i++) {
    if (!PortFree(type, port))
      return true;
    if (!process.Running())
      return false;
    usleep(20000);
  }
  return false;
}

}  // namespace

bool MakeCertificate(const CTempDir& dir, const std::string& name, std::string& why) {
  if (access(kOpenssl, X_OK) != 0) {
    why = "openssl is not installed (Debian package openssl)";
    return false;
  }
  const std::string cert = dir.File(name + ".crt");
  return access(cert.c_str(), R_OK) == 0 ||
         Runs({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir.File(name + ".key"), "-out",
               cert, "-days", "2", "-subj", "/CN=ecb5fafffe" + name},
              why);
}

std::string Fingerprint(const CTempDir& dir, const std::string& name) {
  std::string out, why;
  Runs({kOpenssl, "x509", "-in", dir.File(name + ".crt"), "-noout", "-fingerprint", "-sha256"}, why,
       &out);
  std::string hex;
  for (char c : out.substr(out.find('=') + 1))
    if (isxdigit(static_cast<unsigned char>(c)))
      hex += static_cast<char>(tolower(c));
  return hex;
}

bool CTlsPeer::Start(const CTempDir& dir, const std::string& name, std::string& why) {
  if (!MakeCertificate(dir, name, why))
    return false;
  m_port = FreePort();
  if (!m_process.Start({kOpenssl, "s_server", "-cert", dir.File(name + ".crt"), "-key",
                        dir.File(name + ".key"), "-accept", "127.0.0.1:" + std::to_string(m_port),
                        "-www", "-quiet"}) ||
      !Holds(m_process, SOCK_STREAM, m_port)) {
    why = "s_server -www did not start: " + m_process.Stderr();
    return false;
  }
  return true;
}

bool CStreamPeer::Start(const std::string& identity, const std::string& keyHex, std::string& why,
                        int port) {
  if (access(kOpenssl, X_OK) != 0) {
    why = "openssl is not installed (Debian package openssl)";
    return false;
  }
  // Its standard input a FIFO the test holds open: s_server stops when its input ends.
  char fifo[] = "/tmp/halovane-stream-XXXXXX";
  const int made = mkstemp(fifo);
  close(made);
  unlink(fifo);
  if (mkfifo(fifo, 0600) != 0 || (m_input = open(fifo, O_RDWR | O_CLOEXEC)) < 0) {
    why = "no FIFO for s_server's input";
    return false;
  }
  // A free port may be taken by the time s_server binds it: then another one, or the port
  // asked for again a moment later (a socket of another test's may hold it briefly).
  bool held = false;
  for (int attempt = 0; attempt < (port ? 50 : 3) && !held; attempt++) {
    if (attempt && port)
      usleep(200000);
    m_port = port ? port : FreePort(SOCK_DGRAM);
    m_process.reset(new CChildProcess);
    held = m_process->Start({"/bin/sh", "-c", "exec \"$@\" <" + std::string(fifo), "sh", kOpenssl,
                             "s_server", "-dtls1_2", "-4", "-nocert", "-psk", keyHex,
                             "-psk_identity", identity, "-cipher", "PSK-AES128-GCM-SHA256",
                             "-accept", std::to_string(m_port), "-quiet"}) &&
           Holds(*m_process, SOCK_DGRAM, m_port);
  }
  unlink(fifo);  // both ends are open by now, or it failed
  if (!held)
    why = "s_server -dtls1_2 did not take port " + std::to_string(m_port) + ": " +
          m_process->Stderr();
  return held;
}

void CStreamPeer::Stop() {
  m_process->Kill();
  if (m_input >= 0)
    close(m_input);
  m_input = -1;
}

std::vector<std::string> CStreamPeer::Messages(size_t size) {
  const std::string& out = m_process->Stdout();
  std::vector<std::string> messages;
  for (size_t at = out.find("HueStream"); at != std::string::npos && at + size <= out.size();
       at = out.find("HueStream", at + size))
    messages.push_back(out.substr(at, size));
  return messages;
}

bool CStreamPeer::WaitForMessages(size_t size, size_t count, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Messages(size).size() >= count)
      return true;
    if (Clock::now() >= deadline || !m_process->Running())
      return Messages(size).size() >= count;
    usleep(20000);
  }
}
