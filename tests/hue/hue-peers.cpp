#include "hue-peers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "fixture.h"

const char* const kAppKey = "hvtestapplicationkey0123456789abcdef";
const char* const kClientKey = "00112233445566778899AABBCCDDEEFF";
const char* const kAppId = "0d8b0f8e-4a1c-4a5e-9d52-5b4c1e2f3a4b";
const char* const kAreaId = "5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b";

namespace {

const char* const kOpenssl = "/usr/bin/openssl";
const char* const kPython = "/usr/bin/python3";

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

}  // namespace

int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

bool CBridgePeer::Start(std::string& why, int port, const std::string& name) {
  for (const char* tool : {kOpenssl, kPython})
    if (access(tool, X_OK) != 0) {
      why = std::string(tool) + " is not installed (Debian packages openssl, python3)";
      return false;
    }
  const std::string cert = m_dir.File(name + ".crt"), key = m_dir.File(name + ".key");
  // A bridge's kind of certificate: ECDSA on P-256, for the bridge's id.
  if (access(cert.c_str(), R_OK) != 0 &&
      !Runs(
          {kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=ecb5fafffe0" + name},
          why))
    return false;
  if (!m_process.Start({kPython, BRIDGE_PY, m_dir.Path(), cert, key, std::to_string(port)}) ||
      !m_process.WaitForOutput("\n", 20000)) {
    why = "bridge.py did not start: " + m_process.Stderr();
    return false;
  }
  const std::string& out = m_process.Stdout();
  m_port = std::atoi(out.c_str() + out.find(' ') + 1);
  return m_port > 0;
}

void CBridgePeer::Stop() {
  m_process.Signal(SIGTERM);
  if (!m_process.WaitExit(10000))
    m_process.Kill();
}

std::string CBridgePeer::Fingerprint(const std::string& name) const {
  std::string out, why;
  Runs({kOpenssl, "x509", "-in", m_dir.File(name + ".crt"), "-noout", "-fingerprint", "-sha256"},
       why, &out);
  std::string hex;
  for (char c : out.substr(out.find('=') + 1))
    if (isxdigit(static_cast<unsigned char>(c)))
      hex += static_cast<char>(tolower(c));
  return hex;
}

void CBridgePeer::PressButton() {
  WriteFile(m_dir.File("pressed"), "");
}

void CBridgePeer::SetAreas(const std::string& json) {
  WriteFile(m_dir.File("areas.json.new"), json);
  rename(m_dir.File("areas.json.new").c_str(), m_dir.File("areas.json").c_str());
}

std::vector<std::string> CBridgePeer::Requests() const {
  std::vector<std::string> lines;
  std::stringstream stream(ReadFile(m_dir.File("requests.jsonl")));
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

bool CBridgePeer::WaitForRequest(const std::string& text, int timeoutMs, size_t count) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t n = 0;
    for (const std::string& line : Requests())
      n += line.find(text) != std::string::npos ? 1 : 0;
    if (n >= count)
      return true;
    if (Clock::now() >= deadline)
      return false;
    usleep(20000);
  }
}

std::string AreaJson(const std::string& id, const std::string& name,
                     const std::vector<std::pair<double, double>>& channels,
                     const std::string& streamer) {
  std::ostringstream out;
  out << "{\"id\":\"" << id
      << "\",\"type\":\"entertainment_configuration\",\"metadata\":{\"name\":\"" << name
      << "\"},\"configuration_type\":\"screen\",\"status\":\""
      << (streamer.empty() ? "inactive" : "active") << "\",";
  if (!streamer.empty())
    out << "\"active_streamer\":{\"rid\":\"" << streamer << "\",\"rtype\":\"auth_v1\"},";
  out << "\"channels\":[";
  for (size_t i = 0; i < channels.size(); i++)
    out << (i ? "," : "") << "{\"channel_id\":" << i << ",\"position\":{\"x\":" << channels[i].first
        << ",\"y\":0.0,\"z\":" << channels[i].second << "},\"members\":[]}";
  out << "]}";
  return out.str();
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
  m_port = port ? port : FreeUdpPort();
  const bool started = m_process.Start(
      {"/bin/sh", "-c", "exec \"$@\" <" + std::string(fifo), "sh", kOpenssl, "s_server", "-dtls1_2",
       "-4", "-nocert", "-psk", keyHex, "-psk_identity", identity, "-cipher",
       "PSK-AES128-GCM-SHA256", "-accept", std::to_string(m_port), "-quiet"});
  unlink(fifo);  // both ends are open now, or it failed
  if (!started) {
    why = "s_server did not start";
    return false;
  }
  // It binds before it reads anything: give it the moment.
  for (int i = 0; i < 100; i++) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(m_port);
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    close(fd);
    if (taken)
      return true;
    if (!m_process.Running())
      break;
    usleep(20000);
  }
  why = "s_server did not take its port: " + m_process.Stderr();
  return false;
}

void CStreamPeer::Stop() {
  m_process.Kill();
  if (m_input >= 0)
    close(m_input);
  m_input = -1;
}

std::vector<std::string> CStreamPeer::Messages(size_t size) {
  const std::string& out = m_process.Stdout();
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
    if (Clock::now() >= deadline || !m_process.Running())
      return Messages(size).size() >= count;
    usleep(20000);
  }
}
