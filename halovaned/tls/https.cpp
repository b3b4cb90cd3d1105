#include "https.h"

#include <unistd.h>

#include <cstdlib>

#include "hex.h"
#include "sockets.h"
#include "tls.h"
#include "words.h"

namespace {

const size_t kMaxReply = 1 << 20;

// The chunks from `at` on: 1 with the body when the last has come, 0 for more, -1 when bad.
int Dechunk(const std::string& data, size_t at, std::string& body) {
  body.clear();
  for (;;) {
    const size_t line = data.find("\r\n", at);
    if (line == std::string::npos)
      return 0;
    char* end = nullptr;
    const std::string sizeText = data.substr(at, line - at);
    const unsigned long size = std::strtoul(sizeText.c_str(), &end, 16);
    if (end == sizeText.c_str() || size > kMaxReply)
      return -1;
    at = line + 2;
    if (size == 0)  // trailers, if any, end with an empty line
      return data.find("\r\n", at) == std::string::npos ? 0 : 1;
    if (data.size() < at + size + 2)
      return 0;
    body.append(data, at, size);
    at += size + 2;
  }
}

std::string HostHeader(const _HttpsRequest& r) {
  const std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
  return r.port == 443 ? host : host + ":" + std::to_string(r.port);
}

}  // namespace

const std::string* _HttpReply::Header(const std::string& lowerName) const {
  for (const auto& h : headers)
    if (h.first == lowerName)
      return &h.second;
  return nullptr;
}

int ParseHttpReply(const std::string& data, bool ended, _HttpReply& reply, std::string& error) {
  const size_t head = data.find("\r\n\r\n");
  if (head == std::string::npos) {
    if (ended || data.size() > 65536) {
      error = ended ? "the connection ended before the reply's headers" : "headers too long";
      return -1;
    }
    return 0;
  }
  reply = _HttpReply();
  size_t at = data.find("\r\n");
  const std::string status = data.substr(0, at);
  if (status.compare(0, 5, "HTTP/") != 0 || status.size() < 12 || status[8] != ' ') {
    error = "not an HTTP reply";
    return -1;
  }
  reply.status = std::atoi(status.c_str() + 9);
  while (at < head) {
    const size_t next = data.find("\r\n", at + 2);
    const std::string line = data.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      reply.headers.emplace_back(Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
    at = next;
  }
  const size_t body = head + 4;
  const std::string* encoding = reply.Header("transfer-encoding");
  if (encoding && Lower(*encoding).find("chunked") != std::string::npos) {
    const int whole = Dechunk(data, body, reply.body);
    if (whole < 0 || (whole == 0 && ended))
      error = whole < 0 ? "a bad chunk in the reply" : "the reply ended within a chunk";
    return whole == 0 && ended ? -1 : whole;
  }
  if (const std::string* length = reply.Header("content-length")) {
    const size_t size = std::strtoul(length->c_str(), nullptr, 10);
    if (data.size() - body < size) {
      if (ended)
        error = "the reply ended before its length";
      return ended ? -1 : 0;
    }
    reply.body = data.substr(body, size);
    return 1;
  }
  reply.body = data.substr(body);
  return ended ? 1 : 0;
}

EHttps Https(const _HttpsRequest& r, int timeoutMs, _HttpReply& reply, std::string& certificate,
             std::string& error) {
  const int64_t deadline = NowMs() + timeoutMs;
  const int fd = ConnectTo(r.host, r.port, false, deadline, error);
  if (fd < 0)
    return EHttps::kFailed;
  std::unique_ptr<CSecureChannel> tls = MakeTlsClient();
  EHttps result = EHttps::kFailed;
  if (!tls->Handshake(fd, deadline, error)) {
    close(fd);
    return result;
  }
  certificate = HexText(tls->PeerCertificate());
  if (!r.pin.empty() && certificate != r.pin) {
    error = "the peer's certificate is not the pinned one";
    tls->Close();
    close(fd);
    return EHttps::kWrongCertificate;
  }
  std::string out =
      r.method + " " + r.path + " HTTP/1.1\r\nHost: " + HostHeader(r) + "\r\nConnection: close\r\n";
  for (const auto& h : r.headers)
    out += h.first + ": " + h.second + "\r\n";
  if (!r.body.empty() || r.method == "POST" || r.method == "PUT")
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(r.body.size()) +
           "\r\n";
  out += "\r\n" + r.body;
  if (tls->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), deadline, error)) {
    std::string data;
    uint8_t buffer[4096];
    for (;;) {
      const long n = tls->Read(buffer, sizeof buffer, deadline, error);
      if (n < 0)
        break;  // failed, or no answer in time
      data.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      const int whole = ParseHttpReply(data, n == 0, reply, error);
      if (whole != 0) {
        result = whole > 0 ? EHttps::kDone : EHttps::kFailed;
        break;
      }
      if (data.size() > kMaxReply) {
        error = "the reply is larger than 1 MiB";
        break;
      }
    }
  }
  tls->Close();
  close(fd);
  return result;
}
