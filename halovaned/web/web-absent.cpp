// The web view of a build without libmicrohttpd, such as the receiver's.
#include "web-view.h"

std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     const CStatusSource& status, std::string& address,
                                     std::string& error) {
  (void)host, (void)port, (void)config, (void)status, (void)address;
  error =
      "this halovaned was built without the web view (libmicrohttpd was not found when it was "
      "built); leave out --http and the http line";
  return nullptr;
}
