#pragma once

// halovanectl's side of the light protocol: connect, greet, take the light list, send
// one CONTROL request and read its answer.

#include <string>

enum class ELinkResult {
  kOk,           // `reply` is the server's JSON
  kRefused,      // NO or ERR: `reply` is the reason
  kUnreachable,  // no connection, no greeting, no answer: `reply` says which
};

// HOST (a name, an IPv4 address, or an IPv6 address in brackets) and PORT, as given.
ELinkResult SendControl(const std::string& host, int port, const std::string& json, int timeoutMs,
                        std::string& reply);
