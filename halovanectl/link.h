#pragma once

// halovanectl's side of the light protocol: connect, greet, take the light list, send
// CONTROL requests and read their answers.

#include <chrono>
#include <memory>
#include <string>

enum class ELinkResult {
  kOk,           // `reply` is the server's JSON
  kRefused,      // NO or ERR: `reply` is the reason
  kUnreachable,  // no connection, no greeting, no answer: `reply` says which
};

class CControlLink {
 public:
  CControlLink();
  ~CControlLink();
  // HOST (a name, an IPv4 address, or an IPv6 address in brackets) and PORT, as given;
  // every request on the link ends within `timeoutMs` of this. False with the reason.
  bool Open(const std::string& host, int port, int timeoutMs, std::string& reply);
  // One request and its answer.
  ELinkResult Ask(const std::string& json, std::string& reply);

 private:
  class CLineReader;
  // Reads a light list after its LIGHTS line: the greeting's, or one the server sent
  // after a reload.
  static bool SkipLights(CLineReader& in, const std::string& first);

  int m_fd = -1;
  std::string m_where;
  std::unique_ptr<CLineReader> m_in;
};

// halovanectl's exit status.
enum { kDone = 0, kRefused = 1, kUsage = 2, kUnreachable = 3 };

// Says on standard error why a request failed (kRefused or kUnreachable); its exit status.
int SayFailure(ELinkResult result, const std::string& reply);

// One request on a link of its own.
ELinkResult SendControl(const std::string& host, int port, const std::string& json, int timeoutMs,
                        std::string& reply);
