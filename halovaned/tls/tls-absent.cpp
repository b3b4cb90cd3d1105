// A build without a TLS library: every channel fails, saying why.
#include "tls.h"

namespace {

class CAbsentChannel : public CSecureChannel {
 public:
  bool Handshake(int, int64_t, std::string& error) override {
    error = "this halovaned was built without a TLS library";
    return false;
  }
  std::vector<uint8_t> PeerCertificate() const override { return {}; }
  bool Write(const uint8_t*, size_t, int64_t, std::string&) override { return false; }
  long Read(uint8_t*, size_t, int64_t, std::string&) override { return -1; }
  void Close() override {}
};

}  // namespace

std::unique_ptr<CSecureChannel> MakeTlsClient() {
  return std::unique_ptr<CSecureChannel>(new CAbsentChannel);
}

std::unique_ptr<CSecureChannel> MakeDtlsPskClient(const std::string&, const std::vector<uint8_t>&) {
  return std::unique_ptr<CSecureChannel>(new CAbsentChannel);
}

std::string TlsLibrary() {
  return "none";
}
