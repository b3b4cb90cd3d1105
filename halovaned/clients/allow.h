#pragma once

// Which clients the server serves: those of this machine, and the addresses and ranges
// that the lights file's `allow` lines name.

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One address or CIDR range, IPv4 or IPv6; the bits past the prefix are zero.
struct _Network {
  int family = 0;  // AF_INET or AF_INET6
  unsigned char bytes[16] = {};
  int prefix = 0;
};

// "192.168.1.0/24", "10.0.0.7", "fd00::/8", "::1"; false for anything else.
bool ParseNetwork(const std::string& text, _Network& network);

// Without `allow` entries only loopback clients are served. With them, the entries and
// exactly 127.0.0.1 and ::1. An IPv4 client reaching an IPv6 socket (::ffff:a.b.c.d)
// is matched as the IPv4 address it is.
bool Allowed(const std::vector<_Network>& allow, const sockaddr_storage& peer);

// What would admit a refused client: "add `allow 192.168.1.0/24` (its network) or
// `allow 192.168.1.9` (this one alone) to FILE". A private address is offered its
// network (the /24, an IPv6 /64) beside itself; any other only itself.
std::string AdmitAdvice(const sockaddr_storage& peer, const std::string& configPath);

// The entries that open the server to every client of a family (0.0.0.0/0, ::/0), as
// written, for a warning at start.
std::vector<std::string> EveryoneEntries(const std::vector<_Network>& allow);

// True when an entry names clients beyond this machine's loopback addresses.
bool NamesOtherMachines(const std::vector<_Network>& allow);

// True when a bound address reaches only this machine.
bool IsLoopback(const sockaddr_storage& address);
// The same for "ADDRESS:PORT" as the server writes it ("[::]:8080"); false for a text
// that is no address.
bool IsLoopbackText(const std::string& addressPort);

// Refused clients are logged at most once a minute per address, in bounded memory.
class CRefusalLog {
 public:
  static constexpr int64_t kQuietUs = 60 * 1000000LL;
  static constexpr size_t kMaxAddresses = 4096;

  // True when a refusal of `address` at `nowUs` is to be logged.
  bool ShouldLog(const std::string& address, int64_t nowUs);

 private:
  std::map<std::string, int64_t> m_lastUs;
};
