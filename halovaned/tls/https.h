#pragma once

// One HTTPS request to a device on the LAN, over a connection of its own: its
// certificate is pinned by fingerprint, and checked before a byte of the request (and
// the keys in its headers) goes out. Blocks up to its time limit: for threads of their
// own only.

#include <string>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct _HttpsRequest {
  std::string host;  // a name or an address, IPv6 without brackets
  int port = 443;
  std::string method = "GET", path = "/", body;
  HttpHeaders headers;  // beside Host, Connection, and Content-Length and -Type with a body
  // The SHA-256 of the certificate the peer must show, in hex; empty: any.
  std::string pin;
};

struct _HttpReply {
  int status = 0;
  HttpHeaders headers;  // names in lower case
  std::string body;
  // The header's value, null when it is not there.
  const std::string* Header(const std::string& lowerName) const;
};

enum class EHttps { kDone, kFailed, kWrongCertificate };

// kDone with the reply (any status) and the certificate's SHA-256 in hex; kFailed or
// kWrongCertificate with the reason.
EHttps Https(const _HttpsRequest& request, int timeoutMs, _HttpReply& reply,
             std::string& certificate, std::string& error);

// Reads a reply as far as it has come: 1 when it is whole (its length said, its last
// chunk come, or `ended` for one that runs to the end of the connection), 0 when more
// must come, -1 when it is no HTTP reply.
int ParseHttpReply(const std::string& data, bool ended, _HttpReply& reply, std::string& error);
