// halovaned on a LAN: the allow list at work on real sockets, from a second loopback
// address (127.0.0.2 stands for another machine) and over IPv6, and the warning for a
// server that listens beyond this machine without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "halovane.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* kLights = "light one 0 0 0.5 1\nlight two 0.5 0 1 1\n";
const char* kRefused = "refused: not allowed";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// A client that greets: the server's answer, or nothing when it closed the link.
std::string Greet(const std::string& host, int port, const std::string& source) {
  CRawClient c;
  if (!c.Connect(host, port, source))
    return "cannot connect";
  c.Send("HVL 2\n");
  const std::string reply = c.Read(20000, "LIGHT two");
  return c.Closed() && reply.empty() ? "" : reply;
}

// halovaned on ADDRESS:0 with a lights file of its own; Port() once it listens.
class CListeningServer {
 public:
  bool Start(const std::string& listen, const std::string& config) {
    WriteFile(m_dir.File("lights.conf"), config);
    if (!m_process.Start(TargetCommand(
            HALOVANED_BIN, {"--config", m_dir.File("lights.conf"), "--listen", listen + ":0"})))
      return false;
    const std::string banner = "halovaned listening on " + listen + ":";
    if (!m_process.WaitForOutput(banner, 20000) || !m_process.WaitForOutput("\n", 1000))
      return false;
    const std::string& out = m_process.Stdout();
    m_port = std::atoi(out.c_str() + out.find(banner) + banner.size());
    return m_port > 0;
  }
  int Port() const { return m_port; }
  CChildProcess& Process() { return m_process; }
  // Waits until its log holds `text` `count` times.
  bool WaitForLog(const std::string& text, size_t count = 1) {
    for (int i = 0; i < 200 && Count(m_process.Stderr(), text) < count; i++)
      m_process.WaitForOutput(text + "\x01", 100, true);  // reads on; the text never comes
    return Count(m_process.Stderr(), text) >= count;
  }

 private:
  CTempDir m_dir;
  CChildProcess m_process;
  int m_port = 0;
};

TEST(AllowServer, AnotherAddressIsClosedAtOnceAndLoggedOnceTheAllowedOneIsServed) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(std::string(kLights) + "allow 127.0.0.1/32\n"));
  for (int i = 0; i < 3; i++) {
    CRawClient stranger;
    ASSERT_TRUE(stranger.Connect("127.0.0.1", server.Port(), "127.0.0.2"));
    EXPECT_EQ(stranger.Read(20000), "");  // not a word, not even the greeting
    EXPECT_TRUE(stranger.Closed());
  }
  // The allowed client is served end to end: its frame is recorded.
  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, "127.0.0.1", server.Port(), 20000000), 1) << halovane_geterror(h);
  halovane_setscanrange(h, 2, 1);
  int red[3] = {200, 10, 0}, blue[3] = {0, 10, 200};
  halovane_addpixelxy(h, 0, 0, red);
  halovane_addpixelxy(h, 1, 0, blue);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1) << halovane_geterror(h);
  halovane_destroy(h);
  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Light("one"), (std::array<int, 3>{200, 10, 0}));
  // A line the server logs after the three refusals, so that all of them are in.
  CRawClient rude;
  ASSERT_TRUE(rude.Connect(server.Port()));
  rude.Send("nonsense\n");
  ASSERT_TRUE(server.Process().WaitForOutput("not a greeting", 20000, true));
  EXPECT_EQ(Count(server.Process().Stderr(), std::string("127.0.0.2: ") + kRefused), 1u)
      << server.Process().Stderr();
  // It says what would admit the client, and where.
  EXPECT_THAT(server.Process().Stderr(),
              HasSubstr("127.0.0.2: refused: not allowed; to serve it, add `allow 127.0.0.2` to " +
                        server.ConfigPath()));
  EXPECT_THAT(server.Process().Stderr(), Not(HasSubstr("warning")));
}

TEST(AllowServer, WithoutAnAllowLineEveryLoopbackClientIsServed) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(kLights));
  EXPECT_THAT(Greet("127.0.0.1", server.Port(), "127.0.0.2"), HasSubstr("LIGHTS 2"));
}

TEST(AllowServer, DualStackServesIPv6AndMatchesIPv4ClientsAsIPv4) {
  CListeningServer server;
  ASSERT_TRUE(server.Start("[::]", std::string(kLights) + "allow 127.0.0.1/32 192.0.2.0/24\n"));
  EXPECT_THAT(Greet("::1", server.Port(), ""), HasSubstr("LIGHTS 2\nLIGHT one"));
  EXPECT_THAT(Greet("127.0.0.1", server.Port(), ""), HasSubstr("LIGHT two"));
  EXPECT_EQ(Greet("127.0.0.1", server.Port(), "127.0.0.2"), "");
  ASSERT_TRUE(server.WaitForLog(kRefused));
  EXPECT_THAT(server.Process().Stderr(), HasSubstr("[::ffff:127.0.0.2]: " + std::string(kRefused)));
  // The lights file names the LAN, so no warning.
  EXPECT_THAT(server.Process().Stderr(), Not(HasSubstr("warning")));
}

TEST(AllowServer, ListeningBeyondThisMachineWithoutAllowWarnsAndServesOnlyThisMachine) {
  CListeningServer server;
  ASSERT_TRUE(server.Start("[::]", kLights));
  ASSERT_TRUE(server.WaitForLog("warning"));
  EXPECT_THAT(server.Process().Stderr(),
              HasSubstr("halovaned: warning: listening on [::]:" + std::to_string(server.Port()) +
                        ", but only clients of this machine are served until an allow line"));
  EXPECT_THAT(Greet("::1", server.Port(), ""), HasSubstr("LIGHTS 2"));
  EXPECT_THAT(Greet("127.0.0.1", server.Port(), "127.0.0.2"), HasSubstr("LIGHTS 2"));
}

struct WarningCase {
  const char* name;
  const char* listen;
  const char* allow;
  const char* warning;  // with PORT for the port taken
};

class AllowWarnings : public testing::TestWithParam<WarningCase> {};

// Allow lines that open the server to everyone, or that name machines the listening
// address does not reach, are said at start.
TEST_P(AllowWarnings, AreSaidAtStart) {
  CListeningServer server;
  ASSERT_TRUE(
      server.Start(GetParam().listen, std::string(kLights) + "allow " + GetParam().allow + "\n"));
  std::string warning = GetParam().warning;
  const std::string port = std::to_string(server.Port());
  for (size_t at; (at = warning.find("PORT")) != std::string::npos;)
    warning.replace(at, 4, port);
  ASSERT_TRUE(server.WaitForLog("warning")) << server.Process().Stderr();
  EXPECT_THAT(server.Process().Stderr(), HasSubstr("halovaned: warning: " + warning));
  EXPECT_EQ(Count(server.Process().Stderr(), "warning"), 1u) << server.Process().Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowWarnings,
    testing::Values(WarningCase{"EveryIPv4Client", "[::]", "0.0.0.0/0",
                                "allow 0.0.0.0/0 serves every IPv4 client that reaches the server"},
                    WarningCase{"EveryIPv6Client", "[::]", "192.168.1.0/24 ::/0",
                                "allow ::/0 serves every IPv6 client that reaches the server"},
                    WarningCase{"OtherMachinesOnLoopback", "127.0.0.1", "192.168.1.0/24",
                                "allow lines name clients of other machines, but listening on "
                                "127.0.0.1:PORT reaches this machine only; --listen [::]:PORT"}),
    [](const testing::TestParamInfo<WarningCase>& info) { return info.param.name; });

}  // namespace
