#pragma once

// A stand-in Hue bridge in a test: bridge.py, Python's http.server over TLS with a
// certificate openssl makes, for pairing and the CLIP calls. The stream's DTLS peer is
// openssl's s_server (openssl-peers.h).

#include <string>
#include <vector>

#include "openssl-peers.h"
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
  std::string Fingerprint(const std::string& name = "bridge") const {
    return ::Fingerprint(m_dir, name);
  }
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
