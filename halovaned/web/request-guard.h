#pragma once

// What a request must show before the web view serves it, apart from the allow lines
// that rule its address: a Host this machine answers to (so that a foreign name that
// was made to point here, DNS rebinding, reads and drives nothing), and for a command
// the page's own origin, JSON, and the token when one is set. No HTTP here, only text.

#include <string>
#include <vector>

struct _RequestGuard {
  std::string hostName;            // this machine's, as the system tells it
  std::vector<std::string> names;  // the http-names lines'
  std::string token;               // empty: commands need none
};

// True for an IP address, "localhost", the host name with or without ".local" or a
// listed name, each with or without a port; names without regard to case.
bool HostAccepted(const _RequestGuard& guard, const std::string& host);
// True when `origin` is "http://" and the Host the request came with.
bool OriginMatches(const std::string& origin, const std::string& host);
// True for "application/json", with parameters such as "; charset=utf-8" or none.
bool IsJsonType(const std::string& contentType);
// The same for "text/plain": a lights file sent whole.
bool IsPlainTextType(const std::string& contentType);
// Whether a request with this Accept-Encoding (null: none) takes a gzip-compressed
// answer, the only form the page's files are kept in.
bool AcceptsGzip(const char* acceptEncoding);
// True when no token is set, or when `authorization` is "Bearer TOKEN" with this one;
// compared in a time that does not depend on where they first differ.
bool TokenAccepted(const _RequestGuard& guard, const std::string& authorization);
// The token of a token file: its first line without surrounding white space; false with
// a reason when the file is unfit for a secret (ReadPrivateFile) or holds no token.
bool ReadToken(const std::string& path, std::string& token, std::string& error);
