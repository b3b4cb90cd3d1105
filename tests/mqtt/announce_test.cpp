// The announcement on the LAN: where no Avahi daemon runs, one line of the log and the
// server goes on; with one, both services are found on their ports. That daemon is the
// test's own (avahi-harness.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "avahi-harness.h"
#include "fixture.h"
#include "process.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* const kSystemBus = "/run/dbus/system_bus_socket";

// The server's log from start to SIGTERM, after a client was served.
std::string LogOf(const std::string& config, const std::string& listen) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), config);
  CChildProcess server;
  EXPECT_TRUE(server.Start(
      TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", listen})));
  EXPECT_TRUE(server.WaitForOutput("halovaned listening on ", 20000));
  EXPECT_TRUE(server.WaitForOutput("\n", 1000));
  const std::string& out = server.Stdout();
  const int port = std::atoi(out.c_str() + out.rfind(':') + 1);
  CRawClient client;
  EXPECT_TRUE(client.Connect(port));
  EXPECT_TRUE(client.Send("HVL 1\n"));
  EXPECT_THAT(client.Read(5000, "\n"), Not(HasSubstr("ERR")));
  server.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitExit(20000));
  EXPECT_EQ(server.ExitStatus(), 0);
  return server.Stderr();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

TEST(Announce, WithoutTheDaemonOneLineAndTheServerServes) {
  if (access(kSystemBus, F_OK) == 0)
    GTEST_SKIP() << "a system bus is here: an Avahi daemon could announce on the LAN";
  const std::string log = LogOf("light a 0 0 1 1\n", "0.0.0.0:0");
  EXPECT_EQ(Count(log, "announce:"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("not announced on the LAN"));
}

// The port after the last ':' of the first line of `text` that starts with `head`.
int PortAfter(const std::string& text, const std::string& head) {
  const size_t at = text.find(head);
  if (at == std::string::npos)
    return -1;
  const size_t end = text.find('\n', at);
  const std::string line = text.substr(at, end - at);
  return std::atoi(line.c_str() + line.rfind(':') + 1);
}

// The daemon starts after the server, goes and comes back: the server announces both
// services each time it is there, and they are found on their ports.
TEST(Announce, WithADaemonBothServicesAreFoundOnTheirPorts) {
  const std::string unfit = CAvahiHarness::Unfit();
  if (!unfit.empty())
    GTEST_SKIP() << unfit;
  CAvahiHarness avahi;
  ASSERT_TRUE(avahi.StartBus());
  const std::string bus = avahi.BusEnv();
  CTempDir dir;
  CChildProcess server, browse;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\nhttp 0.0.0.0:0\n");
  ASSERT_TRUE(server.Start(
      TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", "0.0.0.0:0"}),
      {bus}));
  ASSERT_TRUE(server.WaitForOutput("announce: waiting for the Avahi daemon", 20000, true))
      << server.Stderr();
  ASSERT_TRUE(avahi.StartDaemon()) << avahi.Daemon().Stderr();
  ASSERT_TRUE(server.WaitForOutput("announced on the LAN as \"halovane on ", 20000, true))
      << server.Stderr();
  // Gone and back: announced again.
  ASSERT_TRUE(avahi.StopDaemon());
  const size_t seen = server.Stderr().size();
  ASSERT_TRUE(avahi.StartDaemon()) << avahi.Daemon().Stderr();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.Stderr().find("announced on the LAN", seen) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    usleep(20000);
  ASSERT_NE(server.Stderr().find("announced on the LAN", seen), std::string::npos)
      << server.Stderr();
  const int protocol = PortAfter(server.Stdout(), "halovaned listening on ");
  const int web = PortAfter(server.Stdout(), "halovaned web view on ");
  ASSERT_GT(protocol, 0);
  ASSERT_GT(web, 0);

  // Resolved: "=;lo;IPv4;NAME;TYPE;local;HOST;ADDRESS;PORT;TXT".
  ASSERT_TRUE(browse.Start({"/usr/bin/avahi-browse", "-a", "-t", "-r", "-p"}, {bus}));
  ASSERT_TRUE(browse.WaitExit(20000));
  std::istringstream lines(browse.Stdout());
  bool foundProtocol = false, foundWeb = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 2, "=;") != 0 || line.find("halovane\\032on\\032") == std::string::npos)
      continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ';');)
      f.push_back(field);
    if (f.size() < 9)
      continue;
    if (f[4] == "_halovane._tcp")
      foundProtocol = std::atoi(f[8].c_str()) == protocol;
    if (f[4] == "Web Site")  // avahi-browse's name for _http._tcp
      foundWeb = std::atoi(f[8].c_str()) == web && line.find("\"path=/\"") != std::string::npos;
  }
  EXPECT_TRUE(foundProtocol) << browse.Stdout();
  EXPECT_TRUE(foundWeb) << browse.Stdout();
  server.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitExit(20000));
  EXPECT_TRUE(avahi.StopDaemon());
}

TEST(Announce, NothingWhenOffOrOnlyOnLoopback) {
  EXPECT_THAT(LogOf("light a 0 0 1 1\nannounce off\n", "0.0.0.0:0"), Not(HasSubstr("announce")));
  EXPECT_THAT(LogOf("light a 0 0 1 1\n", "127.0.0.1:0"), Not(HasSubstr("announce")));
}

}  // namespace
