#pragma once

// TLS and DTLS clients for the server's secure peers (a Hue bridge's HTTPS and its
// entertainment stream): one small interface, with the library of the build behind it,
// OpenSSL on a PC and a trimmed mbedTLS on the receiver. Every call blocks, bounded by a
// deadline on the monotonic clock in milliseconds: they run on threads of their own,
// never on the server's loop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSecureChannel {
 public:
  virtual ~CSecureChannel() = default;

  // The handshake over `fd`, a connected non-blocking socket (TCP for TLS, UDP for
  // DTLS) that stays the caller's to close; false with the reason.
  virtual bool Handshake(int fd, int64_t deadlineMs, std::string& error) = 0;
  // TLS: the SHA-256 of the peer's certificate as it came (DER), 32 bytes.
  virtual std::vector<uint8_t> PeerCertificate() const = 0;
  // All of `data` (DTLS: one datagram); false with the reason.
  virtual bool Write(const uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) = 0;
  // What came, at most `size` bytes; 0 when the peer closed, -1 with the reason when the
  // session failed, -2 when nothing came by the deadline.
  virtual long Read(uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) = 0;
  // Tells the peer the session ends (close_notify), without waiting for an answer.
  virtual void Close() = 0;
};

// A TLS 1.2 or later client that takes any certificate: the caller pins it by its
// fingerprint instead, as a device on the LAN has no name a CA could vouch for (and so
// no name is sent either).
std::unique_ptr<CSecureChannel> MakeTlsClient();
// A DTLS 1.2 client with the pre-shared key `key` under `identity`, and
// TLS_PSK_WITH_AES_128_GCM_SHA256 its only cipher suite.
std::unique_ptr<CSecureChannel> MakeDtlsPskClient(const std::string& identity,
                                                  const std::vector<uint8_t>& key);
// The library behind it, for the log: "OpenSSL 3.0.19", "mbedTLS 2.28.3".
std::string TlsLibrary();
