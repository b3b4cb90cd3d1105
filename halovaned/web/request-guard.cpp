#include "request-guard.h"

#include <arpa/inet.h>

#include "files.h"
#include "words.h"

namespace {

// What is cut from around a header's value or a token file's line: a line end too.
const char* const kBlanks = " \t\r\n";

bool IsDigits(const std::string& text) {
  if (text.empty() || text.size() > 5)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The name or address of a Host header, without its port; false when malformed.
bool HostPart(const std::string& host, std::string& name, bool& bracketed) {
  bracketed = !host.empty() && host[0] == '[';
  if (bracketed) {
    const size_t close = host.find(']');
    if (close == std::string::npos)
      return false;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !IsDigits(rest.substr(1))))
      return false;
    name = host.substr(1, close - 1);
    return true;
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos && !IsDigits(host.substr(colon + 1)))
    return false;
  name = host.substr(0, colon);
  return !name.empty();
}

// A Content-Type without its parameters, in lower case.
std::string MediaType(const std::string& contentType) {
  return Lower(Trim(contentType.substr(0, contentType.find(';')), kBlanks));
}

}  // namespace

bool HostAccepted(const _RequestGuard& guard, const std::string& host) {
  std::string name;
  bool bracketed = false;
  if (!HostPart(host, name, bracketed))
    return false;
  unsigned char address[16];
  if (bracketed)
    return inet_pton(AF_INET6, name.c_str(), address) == 1;
  if (inet_pton(AF_INET, name.c_str(), address) == 1)
    return true;
  name = Lower(name);
  if (name.back() == '.')  // the fully qualified form
    name.pop_back();
  if (name == "localhost")
    return true;
  const std::string self = Lower(guard.hostName);
  if (!self.empty() && (name == self || name == self + ".local"))
    return true;
  for (const std::string& listed : guard.names)
    if (name == Lower(listed))
      return true;
  return false;
}

bool OriginMatches(const std::string& origin, const std::string& host) {
  return !host.empty() && Lower(origin) == "http://" + Lower(host);
}

bool IsJsonType(const std::string& contentType) {
  return MediaType(contentType) == "application/json";
}

bool IsPlainTextType(const std::string& contentType) {
  return MediaType(contentType) == "text/plain";
}

bool AcceptsGzip(const char* acceptEncoding) {
  // Without an Accept-Encoding any coding will do.
  if (!acceptEncoding)
    return true;
  const std::string header = acceptEncoding;
  int gzip = -1, any = -1;  // refused (0), taken (1), not named (-1)
  size_t start = 0;
  for (;;) {
    const size_t comma = header.find(',', start);
    const std::string item = header.substr(start, comma - start);
    const size_t semicolon = item.find(';');
    const std::string coding = Lower(Trim(item.substr(0, semicolon), kBlanks));
    // A weight of 0 (q=0, q=0.0, ...) refuses the coding; any other takes it.
    bool refused = false;
    if (semicolon != std::string::npos) {
      const std::string q = Lower(Trim(item.substr(semicolon + 1), kBlanks));
      refused = q.compare(0, 2, "q=") == 0 && q.find_first_not_of("0.", 2) == std::string::npos;
    }
    if (coding == "gzip" || coding == "x-gzip")
      gzip = refused ? 0 : 1;
    else if (coding == "*")
      any = refused ? 0 : 1;
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return gzip >= 0 ? gzip == 1 : any == 1;
}

bool TokenAccepted(const _RequestGuard& guard, const std::string& authorization) {
  if (guard.token.empty())
    return true;
  const std::string prefix = "bearer ";
  if (authorization.size() < prefix.size() ||
      Lower(authorization.substr(0, prefix.size())) != prefix)
    return false;
  const std::string given = Trim(authorization.substr(prefix.size()), kBlanks);
  unsigned char differ = given.size() == guard.token.size() ? 0 : 1;
  for (size_t i = 0; i < guard.token.size(); i++)
    differ |= static_cast<unsigned char>(guard.token[i] ^ (i < given.size() ? given[i] : 0));
  return differ == 0;
}

bool ReadToken(const std::string& path, std::string& token, std::string& error) {
  std::string text, problem;
  if (!ReadPrivateFile(path, 4096, text, problem)) {
    error = "http-token: " + path + ": " + problem;
    return false;
  }
  const std::string line = text.substr(0, text.find('\n'));
  token = Trim(line, kBlanks);
  if (token.empty()) {
    error = "http-token: " + path + ": holds no token on its first line";
    return false;
  }
  for (char c : token)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
      error = "http-token: " + path + ": the token holds a space or a control character";
      return false;
    }
  return true;
}
