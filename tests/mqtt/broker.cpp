#include "broker.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "fixture.h"

namespace {

const char* const kMosquitto = "/usr/sbin/mosquitto";
const char* const kPasswd = "/usr/bin/mosquitto_passwd";
const char* const kSub = "/usr/bin/mosquitto_sub";
const char* const kPub = "/usr/bin/mosquitto_pub";
const char* const kOpenssl = "/usr/bin/openssl";

bool Runs(const std::vector<std::string>& command, std::string& why) {
  CChildProcess p;
  if (p.Start(command) && p.WaitExit(60000) && p.ExitStatus() == 0)
    return true;
  why = command[0] + " failed: " + p.Stderr();
  return false;
}

bool MakeCertificates(const CTempDir& dir, std::string& why) {
  const std::string ec = "ec";
  const std::string curve = "ec_paramgen_curve:prime256v1";
  WriteFile(dir.File("server.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  return Runs({kOpenssl, "req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout",
               dir.File("ca.key"), "-out", dir.File("ca.crt"), "-days", "2", "-subj",
               "/CN=halovane test CA"},
              why) &&
         Runs({kOpenssl, "req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout",
               dir.File("server.key"), "-out", dir.File("server.csr"), "-subj", "/CN=localhost"},
              why) &&
         Runs({kOpenssl, "x509", "-req", "-in", dir.File("server.csr"), "-CA", dir.File("ca.crt"),
               "-CAkey", dir.File("ca.key"), "-CAcreateserial", "-out", dir.File("server.crt"),
               "-days", "2", "-extfile", dir.File("server.ext")},
              why);
}

}  // namespace

CBroker::EStart CBroker::Start(bool tls, std::string& why, int port) {
  for (const char* tool : {kMosquitto, kPasswd, kSub, kPub, kOpenssl}) {
    if (access(tool, X_OK) != 0) {
      why = std::string(tool) +
            " is not installed (Debian packages mosquitto, mosquitto-clients, openssl)";
      return kUnavailable;
    }
  }
  m_tls = tls;
  m_port = port ? port : FreePort();
  std::ostringstream conf;
  // As root it would change to its own user, who may not read the test's folder.
  conf << "user root\npersistence false\nlog_dest stderr\nlog_type all\n"
       << "listener " << m_port << " 127.0.0.1\n";
  if (tls) {
    if (access(CaFile().c_str(), R_OK) != 0 && !MakeCertificates(m_dir, why))
      return kFailed;
    conf << "cafile " << CaFile() << "\ncertfile " << m_dir.File("server.crt") << "\nkeyfile "
         << m_dir.File("server.key") << "\nallow_anonymous true\n";
  } else {
    if (access(m_dir.File("passwd").c_str(), R_OK) != 0 &&
        !Runs({kPasswd, "-b", "-c", m_dir.File("passwd"), kUser, kPassword}, why))
      return kFailed;
    conf << "allow_anonymous false\npassword_file " << m_dir.File("passwd") << "\n";
  }
  WriteFile(m_dir.File("mosquitto.conf"), conf.str());
  // A port given back may still be held a moment by another test's connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    m_process = std::make_unique<CChildProcess>();
    if (m_process->Start({kMosquitto, "-c", m_dir.File("mosquitto.conf")}) &&
        m_process->WaitForOutput(" running", 20000, true))
      return kReady;
    why = "mosquitto did not start: " + m_process->Stderr();
    if (!port || why.find("Address already in use") == std::string::npos ||
        std::chrono::steady_clock::now() >= deadline)
      return kFailed;
    m_process->WaitExit(1000);
    usleep(200000);
  }
}

void CBroker::Stop() {
  if (!m_process)
    return;
  m_process->Signal(SIGTERM);
  if (!m_process->WaitExit(10000))
    m_process->Kill();
}

std::vector<std::string> CBroker::ClientOptions() const {
  if (m_tls)
    return {"-h", "localhost", "-p", std::to_string(m_port), "--cafile", CaFile()};
  return {"-h", "127.0.0.1", "-p", std::to_string(m_port), "-u", kUser, "-P", kPassword};
}

bool CSubscriber::Start(const CBroker& broker, const std::vector<std::string>& topics) {
  std::vector<std::string> command = {kSub, "-F", "%r %t %p", "-q", "1"};
  for (const std::string& o : broker.ClientOptions())
    command.push_back(o);
  for (const std::string& t : topics) {
    command.push_back("-t");
    command.push_back(t);
  }
  // Subscribed once the broker has the subscription: a retained message on a topic of
  // our own comes back.
  const std::string probe = "halovane-test/probe/" + std::to_string(getpid());
  command.push_back("-t");
  command.push_back(probe);
  if (!m_process.Start(command))
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Publish(broker, probe, "ready");
    if (m_process.WaitForOutput(probe + " ready", 500))
      return true;
  }
  return false;
}

std::string CSubscriber::WaitFor(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string& out = m_process.Stdout();
    const size_t at = out.find(text, m_mark);
    if (at != std::string::npos) {
      const size_t start = out.rfind('\n', at);
      const size_t begin = start == std::string::npos || start < m_mark ? m_mark : start + 1;
      const size_t end = out.find('\n', at);
      if (end != std::string::npos)
        return out.substr(begin, end - begin);
    }
    if (std::chrono::steady_clock::now() >= deadline || !m_process.Running())
      return "";
    usleep(10000);
  }
}

std::vector<std::string> CSubscriber::Lines(const std::string& text) {
  std::istringstream in(m_process.Stdout().substr(m_mark));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos)
      lines.push_back(line);
  return lines;
}

bool Publish(const CBroker& broker, const std::string& topic, const std::string& payload,
             bool retain) {
  // An argument holds at most 128 KiB: larger payloads go through a file.
  CTempDir dir;
  std::vector<std::string> command = {kPub, "-q", "1", "-t", topic};
  if (payload.size() > 64 * 1024) {
    WriteFile(dir.File("payload"), payload);
    command.insert(command.end(), {"-f", dir.File("payload")});
  } else {
    command.insert(command.end(), {"-m", payload});
  }
  if (retain)
    command.push_back("-r");
  for (const std::string& o : broker.ClientOptions())
    command.push_back(o);
  std::string why;
  return Runs(command, why);
}
