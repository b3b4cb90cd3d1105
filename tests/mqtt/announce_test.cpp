// The announcement on the LAN where no Avahi daemon runs, as in these tests: one line of
// the log and the server goes on. With a daemon it would announce on this machine's
// real networks, so a machine with a system bus skips the cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

TEST(Announce, NothingWhenOffOrOnlyOnLoopback) {
  EXPECT_THAT(LogOf("light a 0 0 1 1\nannounce off\n", "0.0.0.0:0"), Not(HasSubstr("announce")));
  EXPECT_THAT(LogOf("light a 0 0 1 1\n", "127.0.0.1:0"), Not(HasSubstr("announce")));
}

}  // namespace
