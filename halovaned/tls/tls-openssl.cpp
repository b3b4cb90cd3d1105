// The secure channels through OpenSSL, the PC build's.
#include <errno.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "sockets.h"
#include "tls.h"

namespace {

// The first of OpenSSL's queued errors, with what was being done; the queue is emptied.
std::string Failure(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

class COpensslChannel : public CSecureChannel {
 public:
  COpensslChannel(bool datagram, const std::string& identity, const std::vector<uint8_t>& key)
      : m_datagram(datagram), m_identity(identity), m_key(key) {}
  ~COpensslChannel() override {
    if (m_ssl)
      SSL_free(m_ssl);
    if (m_ctx)
      SSL_CTX_free(m_ctx);
    std::fill(m_key.begin(), m_key.end(), 0);
  }

  bool Handshake(int fd, int64_t deadlineMs, std::string& error) override;
  std::vector<uint8_t> PeerCertificate() const override { return m_certificate; }
  bool Write(const uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) override;
  long Read(uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) override;
  void Close() override {
    if (m_ssl && m_open)
      SSL_shutdown(m_ssl);
    m_open = false;
  }

 private:
  static unsigned Psk(SSL* ssl, const char* hint, char* identity, unsigned maxIdentity,
                      unsigned char* psk, unsigned maxPsk);
  bool Setup(int fd, std::string& error);
  // Runs an OpenSSL call until it is done, waiting on the socket for what it wants and
  // resending a DTLS flight when its timer runs out: the call's result, 0 when the peer
  // closed, -1 with the reason, -2 when the deadline came first.
  template <typename TCall>
  int Drive(TCall call, int64_t deadlineMs, const char* what, std::string& error);

  bool m_datagram;
  std::string m_identity;
  std::vector<uint8_t> m_key;
  SSL_CTX* m_ctx = nullptr;
  SSL* m_ssl = nullptr;
  int m_fd = -1;
  bool m_open = false;
  std::vector<uint8_t> m_certificate;
};

unsigned COpensslChannel::Psk(SSL* ssl, const char*, char* identity, unsigned maxIdentity,
                              unsigned char* psk, unsigned maxPsk) {
  const COpensslChannel* self = static_cast<const COpensslChannel*>(SSL_get_app_data(ssl));
  if (!self || self->m_identity.size() + 1 > maxIdentity || self->m_key.size() > maxPsk)
    return 0;
  std::memcpy(identity, self->m_identity.c_str(), self->m_identity.size() + 1);
  std::memcpy(psk, self->m_key.data(), self->m_key.size());
  return static_cast<unsigned>(self->m_key.size());
}

bool COpensslChannel::Setup(int fd, std::string& error) {
  m_ctx = SSL_CTX_new(m_datagram ? DTLS_client_method() : TLS_client_method());
  if (!m_ctx) {
    error = Failure("cannot set up TLS");
    return false;
  }
  const int version = m_datagram ? DTLS1_2_VERSION : TLS1_2_VERSION;
  SSL_CTX_set_min_proto_version(m_ctx, version);
  if (m_datagram) {
    SSL_CTX_set_max_proto_version(m_ctx, version);
    SSL_CTX_set_psk_client_callback(m_ctx, Psk);
    if (SSL_CTX_set_cipher_list(m_ctx, "PSK-AES128-GCM-SHA256") != 1) {
      error = Failure("no TLS_PSK_WITH_AES_128_GCM_SHA256 in this OpenSSL");
      return false;
    }
  } else {
    // A peer that drops the connection without close_notify ends what it sent; the
    // HTTP reply says by its length whether it came whole.
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  }
  SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
  m_ssl = SSL_new(m_ctx);
  if (!m_ssl) {
    error = Failure("cannot set up TLS");
    return false;
  }
  SSL_set_app_data(m_ssl, this);
  if (m_datagram) {
    BIO* bio = BIO_new_dgram(fd, BIO_NOCLOSE);
    sockaddr_storage peer;
    socklen_t size = sizeof peer;
    if (!bio || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
      BIO_free(bio);
      error = "cannot set up DTLS on the socket";
      return false;
    }
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &peer);
    SSL_set_bio(m_ssl, bio, bio);
  } else {
    SSL_set_fd(m_ssl, fd);
  }
  m_fd = fd;
  return true;
}

template <typename TCall>
int COpensslChannel::Drive(TCall call, int64_t deadlineMs, const char* what, std::string& error) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int result = call();
    if (result > 0)
      return result;
    const int kind = SSL_get_error(m_ssl, result);
    short events = 0;
    if (kind == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (kind == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else if (kind == SSL_ERROR_ZERO_RETURN)
      return 0;
    if (!events) {
      if (kind == SSL_ERROR_SYSCALL && errno != 0)
        error = std::string(what) + ": " + std::strerror(errno);
      else if (kind == SSL_ERROR_SYSCALL)
        error = std::string(what) + ": the peer closed the connection";
      else
        error = Failure(what);
      return -1;
    }
    int64_t until = deadlineMs;
    timeval timer;
    const bool timed = m_datagram && DTLSv1_get_timeout(m_ssl, &timer) == 1;
    if (timed) {
      const int64_t retry = NowMs() + timer.tv_sec * 1000 + timer.tv_usec / 1000;
      until = retry < deadlineMs ? retry : deadlineMs;
    }
    const int ready = WaitFor(m_fd, events, until);
    if (ready < 0) {
      error = std::string(what) + ": " + std::strerror(errno);
      return -1;
    }
    if (ready == 0 && NowMs() >= deadlineMs) {
      error = std::string(what) + ": no answer in time";
      return -2;
    }
    if (ready == 0 && timed)
      DTLSv1_handle_timeout(m_ssl);
  }
}

bool COpensslChannel::Handshake(int fd, int64_t deadlineMs, std::string& error) {
  if (!Setup(fd, error))
    return false;
  const int result = Drive([this] { return SSL_connect(m_ssl); }, deadlineMs,
                           m_datagram ? "DTLS handshake" : "TLS handshake", error);
  if (result <= 0) {
    if (result == 0)
      error = "the peer ended the handshake";
    return false;
  }
  m_open = true;
  if (!m_datagram) {
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) {
      X509_free(certificate);
      error = "the peer sent no certificate";
      return false;
    }
    X509_free(certificate);
    m_certificate.assign(digest, digest + size);
  }
  return true;
}

bool COpensslChannel::Write(const uint8_t* data, size_t size, int64_t deadlineMs,
                            std::string& error) {
  const int n = Drive([&] { return SSL_write(m_ssl, data, static_cast<int>(size)); }, deadlineMs,
                      "cannot send", error);
  if (n == 0)
    error = "the peer closed the session";
  return n > 0;
}

long COpensslChannel::Read(uint8_t* data, size_t size, int64_t deadlineMs, std::string& error) {
  return Drive([&] { return SSL_read(m_ssl, data, static_cast<int>(size)); }, deadlineMs,
               "cannot read", error);
}

}  // namespace

std::unique_ptr<CSecureChannel> MakeTlsClient() {
  return std::unique_ptr<CSecureChannel>(new COpensslChannel(false, "", {}));
}

std::unique_ptr<CSecureChannel> MakeDtlsPskClient(const std::string& identity,
                                                  const std::vector<uint8_t>& key) {
  return std::unique_ptr<CSecureChannel>(new COpensslChannel(true, identity, key));
}

std::string TlsLibrary() {
  return OpenSSL_version(OPENSSL_VERSION);
}
