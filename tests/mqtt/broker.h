#pragma once

// Debian's mosquitto as the broker of a test, on a loopback port of its own: plain with
// a password file, or TLS with a CA and a server certificate that openssl makes for the
// test. Its clients mosquitto_sub and mosquitto_pub watch and speak for Home Assistant.

#include <memory>
#include <string>
#include <vector>

#include "process.h"

class CBroker {
 public:
  enum EStart { kReady, kUnavailable, kFailed };
  static constexpr const char* kUser = "hal";
  static constexpr const char* kPassword = "lights-on";

  explicit CBroker(const CTempDir& dir) : m_dir(dir) {}
  // `tls`: certificates made in the folder (ca.crt, the server's for localhost and
  // 127.0.0.1), no login; otherwise a password file with kUser. `port` 0: a free one.
  EStart Start(bool tls, std::string& why, int port = 0);
  void Stop();
  int Port() const { return m_port; }
  std::string CaFile() const { return m_dir.File("ca.crt"); }
  // Login and TLS options for mosquitto_sub and mosquitto_pub.
  std::vector<std::string> ClientOptions() const;

 private:
  const CTempDir& m_dir;
  // A new process for each start: a restart reads only what the new broker says.
  std::unique_ptr<CChildProcess> m_process;
  bool m_tls = false;
  int m_port = 0;
};

// mosquitto_sub on every topic, printing "RETAINED TOPIC PAYLOAD" per message.
class CSubscriber {
 public:
  bool Start(const CBroker& broker, const std::vector<std::string>& topics);
  // Waits for a line holding `text` after the mark; the line, or "" on time-out.
  std::string WaitFor(const std::string& text, int timeoutMs);
  void Mark() { m_mark = m_process.Stdout().size(); }
  // Every line since the mark holding `text`.
  std::vector<std::string> Lines(const std::string& text);

 private:
  CChildProcess m_process;
  size_t m_mark = 0;
};

bool Publish(const CBroker& broker, const std::string& topic, const std::string& payload,
             bool retain = false);
