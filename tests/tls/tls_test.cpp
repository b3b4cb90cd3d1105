// The secure channels of the build (OpenSSL on a PC, mbedTLS on the receiver, under qemu
// there) against openssl's s_server: an HTTPS request with the peer's certificate
// fingerprinted and pinned, and a DTLS stream with a pre-shared key, whose wrong key
// shows as silence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture.h"
#include "https.h"
#include "openssl-peers.h"
#include "sockets.h"
#include "tls.h"

using testing::HasSubstr;

namespace {

const char* const kIdentity = "halovane-test";
const char* const kKey = "00112233445566778899aabbccddeeff";

std::vector<uint8_t> Key(const char* hex) {
  std::vector<uint8_t> key;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    key.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return key;
}

TEST(Https, TheCertificateIsFingerprintedAndPinned) {
  CTempDir dir;
  CTlsPeer peer;
  std::string why;
  if (!peer.Start(dir, "peer", why))
    GTEST_SKIP() << why;
  _HttpsRequest request;
  request.host = "127.0.0.1";
  request.port = peer.Port();
  _HttpReply reply;
  std::string certificate, error;
  ASSERT_EQ(Https(request, 20000, reply, certificate, error), EHttps::kDone) << error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_THAT(reply.body, HasSubstr("s_server"));
  EXPECT_EQ(certificate, Fingerprint(dir, "peer"));

  request.pin = certificate;
  EXPECT_EQ(Https(request, 20000, reply, certificate, error), EHttps::kDone) << error;
  request.pin = std::string(64, '0');
  EXPECT_EQ(Https(request, 20000, reply, certificate, error), EHttps::kWrongCertificate);
  EXPECT_THAT(error, HasSubstr("not the pinned one"));
}

// A connected UDP socket to the peer, and the channel's handshake over it.
struct _Stream {
  int fd = -1;
  std::unique_ptr<CSecureChannel> dtls;
  ~_Stream() {
    if (fd >= 0)
      close(fd);
  }
  bool Open(int port, const char* key, int ms, std::string& error) {
    const int64_t deadline = NowMs() + ms;
    fd = ConnectTo("127.0.0.1", port, true, deadline, error);
    dtls = MakeDtlsPskClient(kIdentity, Key(key));
    return fd >= 0 && dtls->Handshake(fd, deadline, error);
  }
};

TEST(Dtls, MessagesArriveWhole) {
  CStreamPeer peer;
  std::string why;
  if (!peer.Start(kIdentity, kKey, why))
    GTEST_SKIP() << why;
  _Stream s;
  std::string error;
  ASSERT_TRUE(s.Open(peer.Port(), kKey, 20000, error)) << error;
  for (int i = 0; i < 3; i++) {
    const std::string m = "datagram " + std::to_string(i) + ";";
    ASSERT_TRUE(
        s.dtls->Write(reinterpret_cast<const uint8_t*>(m.data()), m.size(), NowMs() + 5000, error))
        << error;
  }
  EXPECT_TRUE(peer.WaitFor("datagram 0;datagram 1;datagram 2;", 20000)) << peer.Received();
  // Nothing comes back on the stream: a read finds nothing by its deadline.
  uint8_t scrap[64];
  EXPECT_EQ(s.dtls->Read(scrap, sizeof scrap, NowMs() + 100, error), -2);
  s.dtls->Close();
}

TEST(Dtls, AWrongKeyIsSilence) {
  CStreamPeer peer;
  std::string why;
  if (!peer.Start(kIdentity, kKey, why))
    GTEST_SKIP() << why;
  _Stream s;
  std::string error;
  const int64_t start = NowMs();
  EXPECT_FALSE(s.Open(peer.Port(), "ffeeddccbbaa99887766554433221100", 4000, error));
  EXPECT_GE(NowMs() - start, 3900) << error;  // no alert ends it early
  EXPECT_THAT(error, HasSubstr("no answer in time"));
}

TEST(Dtls, NobodyListening) {
  _Stream s;
  std::string error;
  EXPECT_FALSE(s.Open(FreePort(SOCK_DGRAM), kKey, 20000, error));
  EXPECT_THAT(error, HasSubstr("refused"));
}

}  // namespace
