#include "allow.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "address.h"
#include "protocol.h"

namespace {

const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

_Network Host(int family, const void* bytes) {
  _Network n;
  n.family = family;
  n.prefix = family == AF_INET ? 32 : 128;
  std::memcpy(n.bytes, bytes, family == AF_INET ? 4 : 16);
  return n;
}

// The peer as an address of its own family; a mapped IPv4 address becomes IPv4.
_Network PeerHost(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET)
    return Host(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
  if (peer.ss_family != AF_INET6)
    return _Network();
  const unsigned char* b = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr.s6_addr;
  if (std::memcmp(b, kMappedPrefix, sizeof kMappedPrefix) == 0)
    return Host(AF_INET, b + 12);
  return Host(AF_INET6, b);
}

bool Contains(const _Network& network, const _Network& host) {
  if (network.family != host.family || host.family == 0)
    return false;
  const int whole = network.prefix / 8, rest = network.prefix % 8;
  if (std::memcmp(network.bytes, host.bytes, static_cast<size_t>(whole)) != 0)
    return false;
  const unsigned char mask = static_cast<unsigned char>(0xff00 >> rest);
  return rest == 0 || (network.bytes[whole] & mask) == (host.bytes[whole] & mask);
}

bool LoopbackHost(const _Network& host) {
  const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return host.family == AF_INET ? host.bytes[0] == 127
                                : host.family == AF_INET6 && std::memcmp(host.bytes, v6, 16) == 0;
}

bool ExactLoopback(const _Network& host) {
  const unsigned char v4[4] = {127, 0, 0, 1};
  return host.family == AF_INET ? std::memcmp(host.bytes, v4, 4) == 0 : LoopbackHost(host);
}

}  // namespace

bool ParseNetwork(const std::string& text, _Network& network) {
  const size_t slash = text.find('/');
  const std::string address = text.substr(0, slash);
  _Network n;
  if (inet_pton(AF_INET, address.c_str(), n.bytes) == 1) {
    n.family = AF_INET;
  } else if (inet_pton(AF_INET6, address.c_str(), n.bytes) == 1) {
    n.family = AF_INET6;
  } else {
    return false;
  }
  const int bits = n.family == AF_INET ? 32 : 128;
  long long prefix = bits;
  if (slash != std::string::npos &&
      (text[slash + 1] == '-' || !protocol::ParseInt(text.substr(slash + 1), 0, bits, prefix)))
    return false;
  n.prefix = static_cast<int>(prefix);
  // IPv4 written the IPv6 way is IPv4: clients are matched as the IPv4 address they are.
  if (n.family == AF_INET6 && n.prefix >= 96 &&
      std::memcmp(n.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
    n = Host(AF_INET, n.bytes + 12);
    n.prefix = static_cast<int>(prefix) - 96;
  }
  // An address inside the range stands for the range.
  for (int bit = n.prefix; bit < (n.family == AF_INET ? 32 : 128); bit++)
    n.bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
  network = n;
  return true;
}

bool Allowed(const std::vector<_Network>& allow, const sockaddr_storage& peer) {
  const _Network host = PeerHost(peer);
  if (allow.empty())
    return LoopbackHost(host);
  if (ExactLoopback(host))
    return true;
  for (const _Network& n : allow)
    if (Contains(n, host))
      return true;
  return false;
}

namespace {

std::string NetworkText(const _Network& n) {
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(n.family, n.bytes, text, sizeof text))
    return "?";
  const int all = n.family == AF_INET ? 32 : 128;
  return n.prefix == all ? std::string(text) : std::string(text) + "/" + std::to_string(n.prefix);
}

// The networks of homes and offices: 10/8, 172.16/12, 192.168/16, 169.254/16,
// 100.64/10; fc00::/7 and fe80::/10.
bool Private(const _Network& host) {
  const unsigned char* b = host.bytes;
  if (host.family == AF_INET)
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 100 && (b[1] & 0xc0) == 64);
  return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

}  // namespace

std::string AdmitAdvice(const sockaddr_storage& peer, const std::string& configPath) {
  const _Network host = PeerHost(peer);
  if (host.family == 0)
    return "an allow line in " + configPath + " admits clients of other machines";
  const std::string alone = "`allow " + NetworkText(host) + "`";
  const std::string to = " to " + (configPath.empty() ? "the lights file" : configPath);
  if (!Private(host))
    return "to serve it, add " + alone + to;
  _Network network = host;
  network.prefix = host.family == AF_INET ? 24 : 64;
  for (int bit = network.prefix; bit < (host.family == AF_INET ? 32 : 128); bit++)
    network.bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
  return "to serve it, add `allow " + NetworkText(network) + "` (its network) or " + alone +
         " (this one alone)" + to;
}

std::vector<std::string> EveryoneEntries(const std::vector<_Network>& allow) {
  std::vector<std::string> found;
  for (const _Network& n : allow)
    if (n.prefix == 0)
      found.push_back(n.family == AF_INET ? "0.0.0.0/0" : "::/0");
  return found;
}

bool NamesOtherMachines(const std::vector<_Network>& allow) {
  for (const _Network& n : allow)
    if (!LoopbackHost(n) || (n.family == AF_INET ? n.prefix < 8 : n.prefix < 128))
      return true;
  return false;
}

bool IsLoopback(const sockaddr_storage& address) {
  return LoopbackHost(PeerHost(address));
}

bool CRefusalLog::ShouldLog(const std::string& address, int64_t nowUs) {
  const auto found = m_lastUs.find(address);
  if (found != m_lastUs.end()) {
    if (nowUs - found->second < kQuietUs)
      return false;
    found->second = nowUs;
    return true;
  }
  if (m_lastUs.size() >= kMaxAddresses) {
    for (auto it = m_lastUs.begin(); it != m_lastUs.end();)
      it = nowUs - it->second >= kQuietUs ? m_lastUs.erase(it) : std::next(it);
    // Full of recent refusals: many addresses at once are not each worth a line.
    if (m_lastUs.size() >= kMaxAddresses)
      return false;
  }
  m_lastUs[address] = nowUs;
  return true;
}

bool IsLoopbackText(const std::string& addressPort) {
  std::string host;
  int port = 0;
  if (!ParseHostPort(addressPort, host, port))
    return false;
  _Network n;
  return ParseNetwork(host, n) && n.prefix == (n.family == AF_INET ? 32 : 128) && LoopbackHost(n);
}
