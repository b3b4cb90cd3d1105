#include "web-view.h"

#include "host-name.h"
#include "log.h"
#include "net.h"
#include "web-output.h"

std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     CControl& control, std::string& address, std::string& error) {
  _WebSetup setup;
  setup.lights = config.lights;
  setup.allow = config.allow;
  setup.guard.hostName = HostName();
  setup.guard.names = config.httpNames;
  setup.guard.token = config.token;
  const int listener = ListenOn(host, port, error);
  if (listener < 0) {
    error = "web view: " + error;
    return nullptr;
  }
  address = SocketName(listener, false);
  sockaddr_storage bound;
  if (SocketAddress(listener, false, bound) && !IsLoopback(bound)) {
    if (config.allow.empty())
      Log("warning: the web view is on " + address +
          ", but only browsers of this machine are served until an allow line in the lights "
          "file names the others");
    if (setup.guard.token.empty())
      Log("warning: the web view on " + address +
          " takes commands without a token from every browser it serves; an http-token line "
          "in the lights file makes them need one");
  }
  std::unique_ptr<CWebOutput> web(new CWebOutput(setup, control));
  if (!web->Start(listener, error))
    return nullptr;
  return std::unique_ptr<COutput>(web.release());
}
