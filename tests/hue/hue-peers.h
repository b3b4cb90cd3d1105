#pragma once

// The far ends of a Hue device in a test: a stand-in bridge (bridge.py, Python's
// http.server over TLS with a certificate openssl makes) for pairing and the CLIP calls,
// and Debian's `openssl s_server` as the DTLS peer of the entertainment stream, which
// prints what it decrypts.

#include <string>
#include <vector>

#include "process.h"

// The keys bridge.py hands out.
extern const char* const kAppKey;
extern const char* const kClientKey;  // as bridge.py gives it
extern const char* const kAppId;
extern const char* const kAreaId;

class CBridgePeer {
 public:
  explicit CBridgePeer(const CTempDir& dir) : m_dir(dir) {}
  // Serves with the certificate `name` (made once: NAME.crt, NAME.key); `port` 0: a free
  // one, else that one (the bridge back where it was). False with the reason.
  bool Start(std::string& why, int port = 0, const std::string& name = "bridge");
  void Stop();
  int Port() const { return m_port; }
  // The SHA-256 of the certificate `name`, as openssl prints it without colons, in
  // lower case.
  std::string Fingerprint(const std::string& name = "bridge") const;
  void PressButton();
  // The areas the bridge has: a JSON array of entertainment_configuration objects.
  void SetAreas(const std::string& json);
  // Every request so far, one JSON line each.
  std::vector<std::string> Requests() const;
  // Waits until `count` requests hold `text`.
  bool WaitForRequest(const std::string& text, int timeoutMs, size_t count = 1) const;

 private:
  const CTempDir& m_dir;
  CChildProcess m_process;
  int m_port = 0;
};

// One area in the form the bridge gives it, channels at (x, z), y 0.
std::string AreaJson(const std::string& id, const std::string& name,
                     const std::vector<std::pair<double, double>>& channels,
                     const std::string& streamer = "");

class CStreamPeer {
 public:
  CStreamPeer() = default;
  ~CStreamPeer() { Stop(); }
  // s_server on a free UDP port (or `port`) expecting `identity` and the key in hex.
  bool Start(const std::string& identity, const std::string& keyHex, std::string& why,
             int port = 0);
  void Stop();
  int Port() const { return m_port; }
  // The HueStream messages decrypted so far, each `size` bytes.
  std::vector<std::string> Messages(size_t size);
  // Waits until `count` messages of `size` bytes came.
  bool WaitForMessages(size_t size, size_t count, int timeoutMs);

 private:
  CChildProcess m_process;
  int m_input = -1;  // the write end of its standard input, held open: at its end it stops
  int m_port = 0;
};

// A UDP port that nothing uses just now.
int FreeUdpPort();
