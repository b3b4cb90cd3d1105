// halovaned: the light server.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "announce.h"
#include "args.h"
#include "config.h"
#include "log.h"
#include "mqtt.h"
#include "preview.h"
#include "recorder.h"
#include "server.h"
#include "signals.h"
#include "streams.h"
#include "web-view.h"

namespace {

bool FindConfig(const _Args& args, _Config& config, std::string& used, std::string& error) {
  if (!args.config.empty()) {
    used = args.config;
    return LoadConfig(args.config, config, error);
  }
  const std::vector<std::string> paths = DefaultConfigPaths();
  for (const std::string& path : paths)
    if (access(path.c_str(), R_OK) == 0) {
      used = path;
      return LoadConfig(path, config, error);
    }
  error = "no configuration found; give one with --config FILE (looked for";
  for (const std::string& path : paths)
    error += " " + path;
  error += ")";
  return false;
}

// The port of a socket address as the server prints it: "8080" of "[::1]:8080".
std::string PortText(const std::string& address) {
  return address.substr(address.rfind(':') + 1);
}

// The server on the LAN's mDNS: the protocol's port and the page, each where it is
// reached from beyond this machine. A missing daemon costs a line of the log, no more.
std::unique_ptr<COutput> Announcement(const _Config& config, const CServer& server,
                                      const std::string& web) {
  if (config.announce == 0 || (config.announce < 0 && !CanAnnounce()))
    return nullptr;
  std::vector<_Service> services;
  if (server.ListensBeyondLoopback()) {
    const std::string address = server.Address();
    services.push_back({"_halovane._tcp", std::atoi(PortText(address).c_str())});
  }
  if (!web.empty() && !LoopbackOnly(web))
    services.push_back({"_http._tcp", std::atoi(PortText(web).c_str())});
  if (services.empty())
    return nullptr;
  std::string error;
  std::unique_ptr<COutput> announcer = MakeAnnouncer(services, error);
  if (!announcer)
    Log(error);
  return announcer;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "halovaned: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenStandardStreams())
    return 1;
  IgnoreBrokenPipes();
  _Args args;
  std::string error;
  if (!ParseArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "halovaned: %s\n\n%s", error.c_str(), HelpText());
    return 2;
  }
  if (args.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  _Config config;
  std::string configPath;
  if (!FindConfig(args, config, configPath, error))
    return Fail(error);
  if (args.check) {
    std::printf("%s: good: %zu lights, %zu devices\n", configPath.c_str(), config.lights.size(),
                config.devices.size());
    return 0;
  }
  CRecorder recorder;
  if (!args.record.empty() && !recorder.Open(args.record, error))
    return Fail(error);
  const int stopFd = InstallStopSignals();
  if (stopFd < 0)
    return Fail("cannot set up the signal handlers");

  CServer server(config, recorder, configPath, args.state);
  if (!server.Listen(args.host, args.port == -1 ? protocol::kDefaultPort : args.port, error))
    return Fail(error);
  const std::string address = server.Address();
  // The command line's --http before the lights file's http line.
  const bool httpArg = args.httpPort >= 0;
  const int httpPort = httpArg ? args.httpPort : config.httpPort;
  std::string page;
  std::string taken;  // the web view's address
  if (httpPort >= 0) {
    std::unique_ptr<COutput> web = MakeWebView(httpArg ? args.httpHost : config.httpHost, httpPort,
                                               config, server, taken, error);
    if (!web)
      return Fail(error);
    server.AddOutput(std::move(web));
    page = "http://" + taken + "/";
  }
  if (config.mqtt.enabled) {
    std::unique_ptr<CMqtt> mqtt = MakeMqtt(config.mqtt, server, ConfigurationUrl(taken), error);
    if (!mqtt)
      return Fail(error);
    server.AddOutput(std::move(mqtt));
  }
  std::unique_ptr<COutput> announcer = Announcement(config, server, taken);
  if (announcer)
    server.AddOutput(std::move(announcer));
  // WLED controllers and Hue bridges of the LAN, for the setup: found where the build can.
  std::unique_ptr<COutput> browse = MakeBrowse();
  if (browse)
    server.AddOutput(std::move(browse));
  std::printf("halovaned listening on %s\n", address.c_str());
  if (!page.empty())
    std::printf("halovaned web view on %s\n", page.c_str());
  std::fflush(stdout);
  if (config.allow.empty() && server.ListensBeyondLoopback())
    Log("warning: listening on " + address +
        ", but only clients of this machine are served until an allow line in the lights "
        "file names the others");
  // Allow lines that name other machines, which nothing they could reach serves.
  if (NamesOtherMachines(config.allow) && !server.ListensBeyondLoopback() &&
      (taken.empty() || IsLoopbackText(taken)))
    Log("warning: allow lines name clients of other machines, but listening on " + address +
        " reaches this machine only; --listen [::]:" + PortText(address) +
        " (in /etc/default/halovaned for the service) listens for them");
  for (const std::string& entry : EveryoneEntries(config.allow))
    Log("warning: allow " + entry + " serves every " + (entry[0] == ':' ? "IPv6" : "IPv4") +
        " client that reaches the server, and the protocol has no password: name the LAN "
        "instead, such as allow 192.168.1.0/24");

  std::unique_ptr<CPreview> preview;
  if (args.preview) {
    preview.reset(new CPreview(config.lights, isatty(STDOUT_FILENO) == 1,
                               page.empty() ? address : address + ", the page on " + page));
    server.SetPreview(preview.get());
  }
  server.Run(stopFd);

  const int signal = CaughtSignal();
  preview.reset();
  recorder.Close();
  if (signal)
    Log("stopped by signal " + std::to_string(signal));
  FinishLog();
  return 0;
}
