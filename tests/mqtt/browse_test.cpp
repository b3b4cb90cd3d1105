// The browse of the LAN for WLED controllers and Hue bridges, against an Avahi daemon of
// the test's own (avahi-harness.h) with services published by Debian's avahi-publish:
// found with their hosts, addresses and ports in /api/discovered; one withdrawn goes; the
// daemon gone, the list is empty, and back, found again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "avahi-harness.h"
#include "fixture.h"
#include "process.h"

using testing::HasSubstr;
using testing::Not;

namespace {

struct _Published {
  const char* type;
  const char* name;
  const char* host;
  const char* address;
  int port;
  const char* json;  // its entry in /api/discovered
};

const _Published kServices[] = {
    {"_wled._tcp", "Kitchen WLED", "wled-kitchen.local", "192.168.7.51", 80,
     R"({"type":"wled","name":"Kitchen WLED","host":"wled-kitchen.local",)"
     R"("address":"192.168.7.51","port":80})"},
    {"_wled._tcp", "Hall \"strip\"", "wled-hall.local", "192.168.7.50", 81,
     R"({"type":"wled","name":"Hall \"strip\"","host":"wled-hall.local",)"
     R"("address":"192.168.7.50","port":81})"},
    {"_hue._tcp", "Philips Hue - 1A2B3C", "hue-bridge.local", "192.168.7.2", 443,
     R"({"type":"hue","name":"Philips Hue - 1A2B3C","host":"hue-bridge.local",)"
     R"("address":"192.168.7.2","port":443})"},
};

// A service and its host's address record, each kept by an avahi-publish that publishes
// again when the daemon comes back (-f).
struct _Publisher {
  CChildProcess address, service;
};

bool Publish(const _Published& p, _Publisher& publisher, const std::string& bus) {
  return publisher.address.Start({"/usr/bin/avahi-publish", "-f", "-a", "-R", p.host, p.address},
                                 {bus}) &&
         publisher.service.Start({"/usr/bin/avahi-publish", "-f", "-s", "-H", p.host, p.name,
                                  p.type, std::to_string(p.port)},
                                 {bus});
}

// The body of GET `path` from the web view.
std::string Get(int port, const std::string& path) {
  CRawClient web;
  if (!web.Connect(port) ||
      !web.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
    return "";
  const std::string answer = web.Read(5000);
  const size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

// Asks until `done` holds of /api/discovered, at most 20 s; the last answer.
template <typename Done>
std::string DiscoveredWhen(int port, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string got = Get(port, "/api/discovered");
  while (!done(got) && std::chrono::steady_clock::now() < deadline) {
    usleep(100000);
    got = Get(port, "/api/discovered");
  }
  return got;
}

bool Holds(const std::string& json, std::initializer_list<size_t> services) {
  for (size_t i : services)
    if (json.find(kServices[i].json) == std::string::npos)
      return false;
  return true;
}

TEST(Browse, ServicesAreFoundWithdrawnAndFoundAgainAfterTheDaemonCameBack) {
  const std::string unfit = CAvahiHarness::Unfit();
  if (!unfit.empty())
    GTEST_SKIP() << unfit;
  CAvahiHarness avahi;
  ASSERT_TRUE(avahi.StartBus());
  ASSERT_TRUE(avahi.StartDaemon()) << avahi.Daemon().Stderr();
  const std::string bus = avahi.BusEnv();

  CTempDir dir;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\n");
  CChildProcess server;
  ASSERT_TRUE(
      server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen",
                                                 "127.0.0.1:0", "--http", "127.0.0.1:0"}),
                   {bus}));
  ASSERT_TRUE(server.WaitForOutput("halovaned web view on ", 20000));
  ASSERT_TRUE(server.WaitForOutput("/\n", 1000));
  const std::string& out = server.Stdout();
  const int web = std::atoi(out.c_str() + out.rfind(':') + 1);

  // A name that would recolour a terminal is never kept; it is there before the others.
  CChildProcess hostile;
  ASSERT_TRUE(hostile.Start(
      {"/usr/bin/avahi-publish", "-s", "WLED \x1b[31mred", "_wled._tcp", "80"}, {bus}));
  ASSERT_TRUE(hostile.WaitForOutput("Established", 20000, true)) << hostile.Stderr();
  _Publisher publishers[3];
  for (size_t i = 0; i < 3; i++)
    ASSERT_TRUE(Publish(kServices[i], publishers[i], bus));

  std::string got = DiscoveredWhen(web, [](const std::string& j) { return Holds(j, {0, 1, 2}); });
  EXPECT_TRUE(Holds(got, {0, 1, 2})) << got;
  EXPECT_THAT(got, HasSubstr(R"("available":true,"state":"browsing")"));
  EXPECT_THAT(got, Not(HasSubstr("red")));
  EXPECT_THAT(Get(web, "/api/state"),
              HasSubstr(R"("discovery":{"available":true,"state":"browsing","found":3})"));

  // Withdrawn: gone, the others stay.
  publishers[1].service.Signal(SIGTERM);
  ASSERT_TRUE(publishers[1].service.WaitExit(20000));
  got = DiscoveredWhen(web, [](const std::string& j) { return !Holds(j, {1}); });
  EXPECT_FALSE(Holds(got, {1})) << got;
  EXPECT_TRUE(Holds(got, {0, 2})) << got;

  // The daemon gone: nothing is known; back: the services published again are found.
  ASSERT_TRUE(avahi.StopDaemon());
  got = DiscoveredWhen(
      web, [](const std::string& j) { return j.find(R"("found":[])") != std::string::npos; });
  EXPECT_THAT(got, HasSubstr(R"("state":"waiting for the Avahi daemon","found":[])"));
  ASSERT_TRUE(avahi.StartDaemon()) << avahi.Daemon().Stderr();
  got = DiscoveredWhen(web, [](const std::string& j) { return Holds(j, {0, 2}); });
  EXPECT_TRUE(Holds(got, {0, 2})) << got;
  EXPECT_FALSE(Holds(got, {1})) << got;

  server.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 0);
}

}  // namespace
