// The secure channels through mbedTLS, the receiver's, trimmed by mbedtls-config.h.
#include <errno.h>
#include <fcntl.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/sha256.h>
#include <mbedtls/ssl.h>
#include <mbedtls/version.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sockets.h"
#include "tls.h"

namespace {

// Cipher suites as the two kinds of channel take them.
const int kPskSuites[] = {MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, 0};
const int kCertificateSuites[] = {MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 0};

// The handshake's random numbers, from the system's generator.
int Random(void*, unsigned char* out, size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  while (fd >= 0 && got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n <= 0 && errno != EINTR)
      break;
    got += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0)
    close(fd);
  return got == size ? 0 : -1;
}

class CMbedtlsChannel : public CSecureChannel {
 public:
  CMbedtlsChannel(bool datagram, const std::string& identity, const std::vector<uint8_t>& key)
      : m_datagram(datagram), m_identity(identity), m_key(key) {
    mbedtls_ssl_init(&m_ssl);
    mbedtls_ssl_config_init(&m_config);
  }
  ~CMbedtlsChannel() override {
    mbedtls_ssl_free(&m_ssl);
    mbedtls_ssl_config_free(&m_config);
    std::fill(m_key.begin(), m_key.end(), 0);
  }

  bool Handshake(int fd, int64_t deadlineMs, std::string& error) override;
  std::vector<uint8_t> PeerCertificate() const override { return m_certificate; }
  bool Write(const uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) override;
  long Read(uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) override;
  void Close() override {
    if (m_open)
      mbedtls_ssl_close_notify(&m_ssl);
    m_open = false;
  }

 private:
  static int Send(void* self, const unsigned char* data, size_t size);
  static int Receive(void* self, unsigned char* data, size_t size, uint32_t timeoutMs);
  static void SetTimer(void* self, uint32_t intermediateMs, uint32_t finalMs);
  static int GetTimer(void* self);
  bool Setup(int fd, std::string& error);
  // Runs an mbedTLS call until it is done: its result, 0 when the peer closed, -1 with
  // the reason, -2 when the deadline came first.
  template <typename TCall>
  int Drive(TCall call, int64_t deadlineMs, const char* what, std::string& error);
  std::string Reason(int code) const;

  bool m_datagram;
  std::string m_identity;
  std::vector<uint8_t> m_key;
  mbedtls_ssl_context m_ssl;
  mbedtls_ssl_config m_config;
  int m_fd = -1;
  int m_errno = 0;  // of the last send or receive that failed
  int64_t m_deadlineMs = 0;
  int64_t m_timerStartMs = 0;
  uint32_t m_intermediateMs = 0, m_finalMs = 0;
  bool m_open = false;
  std::vector<uint8_t> m_certificate;
};

int CMbedtlsChannel::Send(void* context, const unsigned char* data, size_t size) {
  CMbedtlsChannel* self = static_cast<CMbedtlsChannel*>(context);
  for (;;) {
    const ssize_t n = send(self->m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return static_cast<int>(n);
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      self->m_errno = errno;
      return MBEDTLS_ERR_NET_SEND_FAILED;
    }
    if (WaitFor(self->m_fd, POLLOUT, self->m_deadlineMs) <= 0)
      return MBEDTLS_ERR_SSL_WANT_WRITE;
  }
}

int CMbedtlsChannel::Receive(void* context, unsigned char* data, size_t size, uint32_t timeoutMs) {
  CMbedtlsChannel* self = static_cast<CMbedtlsChannel*>(context);
  // Until mbedTLS's own time limit (a DTLS flight to resend), or ours, whichever is first.
  const int64_t now = NowMs();
  const bool own = timeoutMs > 0 && now + timeoutMs < self->m_deadlineMs;
  const int64_t until = own ? now + timeoutMs : self->m_deadlineMs;
  for (;;) {
    const ssize_t n = recv(self->m_fd, data, size, MSG_DONTWAIT);
    if (n >= 0)
      return static_cast<int>(n);
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      self->m_errno = errno;
      return MBEDTLS_ERR_NET_RECV_FAILED;
    }
    if (WaitFor(self->m_fd, POLLIN, until) <= 0)
      return own ? MBEDTLS_ERR_SSL_TIMEOUT : MBEDTLS_ERR_SSL_WANT_READ;
  }
}

void CMbedtlsChannel::SetTimer(void* context, uint32_t intermediateMs, uint32_t finalMs) {
  CMbedtlsChannel* self = static_cast<CMbedtlsChannel*>(context);
  self->m_timerStartMs = NowMs();
  self->m_intermediateMs = intermediateMs;
  self->m_finalMs = finalMs;
}

int CMbedtlsChannel::GetTimer(void* context) {
  const CMbedtlsChannel* self = static_cast<CMbedtlsChannel*>(context);
  if (self->m_finalMs == 0)
    return -1;  // cancelled
  const int64_t passed = NowMs() - self->m_timerStartMs;
  return passed >= self->m_finalMs ? 2 : passed >= self->m_intermediateMs ? 1 : 0;
}

std::string CMbedtlsChannel::Reason(int code) const {
  switch (code) {
    case MBEDTLS_ERR_NET_SEND_FAILED:
    case MBEDTLS_ERR_NET_RECV_FAILED:
      return std::strerror(m_errno);
    case MBEDTLS_ERR_SSL_TIMEOUT:
      return "no answer in time";
    case MBEDTLS_ERR_SSL_CONN_EOF:
      return "the peer closed the connection";
    case MBEDTLS_ERR_SSL_FATAL_ALERT_MESSAGE:
      return "the peer refused with a fatal alert";
    case MBEDTLS_ERR_SSL_NO_USABLE_CIPHERSUITE:
    case MBEDTLS_ERR_SSL_BAD_HS_SERVER_HELLO:
      return "no cipher suite in common (ECDHE-ECDSA with AES-128-GCM, or PSK with AES-128-GCM)";
  }
  char text[48];
  std::snprintf(text, sizeof text, "mbedTLS error -0x%04x", static_cast<unsigned>(-code));
  return text;
}

bool CMbedtlsChannel::Setup(int fd, std::string& error) {
  int rc = mbedtls_ssl_config_defaults(
      &m_config, MBEDTLS_SSL_IS_CLIENT,
      m_datagram ? MBEDTLS_SSL_TRANSPORT_DATAGRAM : MBEDTLS_SSL_TRANSPORT_STREAM,
      MBEDTLS_SSL_PRESET_DEFAULT);
  mbedtls_ssl_conf_authmode(&m_config, MBEDTLS_SSL_VERIFY_NONE);
  mbedtls_ssl_conf_rng(&m_config, Random, nullptr);
  mbedtls_ssl_conf_min_version(&m_config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  mbedtls_ssl_conf_ciphersuites(&m_config, m_datagram ? kPskSuites : kCertificateSuites);
  if (m_datagram) {
    // Resent after 1, 2 and 4 s: the caller's deadline ends a silent handshake first.
    mbedtls_ssl_conf_handshake_timeout(&m_config, 1000, 8000);
    if (rc == 0)
      rc = mbedtls_ssl_conf_psk(&m_config, m_key.data(), m_key.size(),
                                reinterpret_cast<const unsigned char*>(m_identity.data()),
                                m_identity.size());
  }
  if (rc == 0)
    rc = mbedtls_ssl_setup(&m_ssl, &m_config);
  if (rc != 0) {
    error = "cannot set up " + std::string(m_datagram ? "DTLS" : "TLS") + ": " + Reason(rc);
    return false;
  }
  mbedtls_ssl_set_bio(&m_ssl, this, Send, nullptr, Receive);
  if (m_datagram)
    mbedtls_ssl_set_timer_cb(&m_ssl, this, SetTimer, GetTimer);
  m_fd = fd;
  return true;
}

template <typename TCall>
int CMbedtlsChannel::Drive(TCall call, int64_t deadlineMs, const char* what, std::string& error) {
  m_deadlineMs = deadlineMs;
  for (;;) {
    const int rc = call();
    if (rc > 0 || (rc == 0 && !m_open))
      return rc == 0 ? 1 : rc;  // a handshake's success is 0
    if (rc == 0 || rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY ||
        (rc == MBEDTLS_ERR_SSL_CONN_EOF && !m_datagram))
      return 0;
    if (rc != MBEDTLS_ERR_SSL_WANT_READ && rc != MBEDTLS_ERR_SSL_WANT_WRITE) {
      error = std::string(what) + ": " + Reason(rc);
      return -1;
    }
    if (NowMs() >= deadlineMs) {
      error = std::string(what) + ": no answer in time";
      return -2;
    }
  }
}

bool CMbedtlsChannel::Handshake(int fd, int64_t deadlineMs, std::string& error) {
  if (!Setup(fd, error))
    return false;
  const int result = Drive([this] { return mbedtls_ssl_handshake(&m_ssl); }, deadlineMs,
                           m_datagram ? "DTLS handshake" : "TLS handshake", error);
  if (result <= 0) {
    if (result == 0)
      error = "the peer ended the handshake";
    return false;
  }
  m_open = true;
  if (!m_datagram) {
    const mbedtls_x509_crt* certificate = mbedtls_ssl_get_peer_cert(&m_ssl);
    if (!certificate) {
      error = "the peer sent no certificate";
      return false;
    }
    m_certificate.resize(32);
    mbedtls_sha256_ret(certificate->raw.p, certificate->raw.len, m_certificate.data(), 0);
  }
  return true;
}

bool CMbedtlsChannel::Write(const uint8_t* data, size_t size, int64_t deadlineMs,
                            std::string& error) {
  size_t done = 0;
  while (done < size) {
    const int n = Drive([&] { return mbedtls_ssl_write(&m_ssl, data + done, size - done); },
                        deadlineMs, "cannot send", error);
    if (n <= 0) {
      if (n == 0)
        error = "the peer closed the session";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

long CMbedtlsChannel::Read(uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) {
  return Drive([&] { return mbedtls_ssl_read(&m_ssl, data, size); }, deadlineMs, "cannot read",
               error);
}

}  // namespace

std::unique_ptr<CSecureChannel> MakeTlsClient() {
  return std::unique_ptr<CSecureChannel>(new CMbedtlsChannel(false, "", {}));
}

std::unique_ptr<CSecureChannel> MakeDtlsPskClient(const std::string& identity,
                                                  const std::vector<uint8_t>& key) {
  return std::unique_ptr<CSecureChannel>(new CMbedtlsChannel(true, identity, key));
}

std::string TlsLibrary() {
  return "mbedTLS " MBEDTLS_VERSION_STRING;
}
