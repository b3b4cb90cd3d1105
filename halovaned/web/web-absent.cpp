// The web view of a build without libmicrohttpd.
#include "web-view.h"

std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     CControl& control, std::string& address, std::string& error) {
  (void)host, (void)port, (void)config, (void)control, (void)address;
  error =
      "this halovaned was built without the web view (libmicrohttpd was not found when it was "
      "built); leave out --http and the http line";
  return nullptr;
}
