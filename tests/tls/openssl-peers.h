#pragma once

// Debian's openssl as the far end of the server's secure channels in a test: a
// certificate of the kind a Hue bridge shows (ECDSA on P-256), `s_server` as a TLS peer
// that answers HTTP, and `s_server` as a DTLS peer with a pre-shared key, which prints
// what it decrypts.

#include <memory>
#include <string>
#include <vector>

#include "process.h"

// NAME.crt and NAME.key in `dir`, made unless they are there; false with the reason.
bool MakeCertificate(const CTempDir& dir, const std::string& name, std::string& why);
// The certificate's SHA-256, as openssl prints it, in lower case without colons.
std::string Fingerprint(const CTempDir& dir, const std::string& name);

// s_server -www: answers GET with a page, over TLS with the certificate NAME.
class CTlsPeer {
 public:
  bool Start(const CTempDir& dir, const std::string& name, std::string& why);
  int Port() const { return m_port; }

 private:
  CChildProcess m_process;
  int m_port = 0;
};

class CStreamPeer {
 public:
  CStreamPeer() = default;
  ~CStreamPeer() { Stop(); }
  // s_server on a free UDP port (or `port`) expecting `identity` and the key in hex.
  bool Start(const std::string& identity, const std::string& keyHex, std::string& why,
             int port = 0);
  void Stop();
  int Port() const { return m_port; }
  // What it decrypted so far.
  const std::string& Received() { return m_process->Stdout(); }
  // The HueStream messages among it, each `size` bytes.
  std::vector<std::string> Messages(size_t size);
  // Waits until `count` messages of `size` bytes came.
  bool WaitForMessages(size_t size, size_t count, int timeoutMs);
  // Waits until what it decrypted holds `text`.
  bool WaitFor(const std::string& text, int timeoutMs) {
    return m_process->WaitForOutput(text, timeoutMs);
  }

 private:
  std::unique_ptr<CChildProcess> m_process{new CChildProcess};  // a new one each start
  int m_input = -1;  // the write end of its standard input, held open: at its end it stops
  int m_port = 0;
};
