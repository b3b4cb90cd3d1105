// Which clients the server serves, and how often a refused one is logged.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "allow.h"
#include "config.h"

using testing::HasSubstr;

namespace {

sockaddr_storage Peer(const std::string& text) {
  sockaddr_storage s;
  // v4 and v6 are two views of this same storage, and only the address and the family are set
  // later. Zeroing first keeps the port and the IPv6 scope from being indeterminate.
  std::memset(&s, 0, sizeof s);
  auto& v4 = reinterpret_cast<sockaddr_in&>(s);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(s);
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
  }
  return s;
}

// Keeps the order of the texts. One that does not parse fails the test, but its default entry
// stays in the list and the caller runs on.
std::vector<_Network> Networks(const std::vector<std::string>& texts) {
  std::vector<_Network> n(texts.size());
  for (size_t i = 0; i < texts.size(); i++)
    EXPECT_TRUE(ParseNetwork(texts[i], n[i])) << texts[i];
  return n;
}

// One allow list with peers on both sides of its edge; an empty `allow` stands for a lights file
// without any allow line.
struct AllowCase {
  const char* name;
  std::vector<std::string> allow;
  std::vector<std::string> served;
  std::vector<std::string> refused;
};

class Allow : public testing::TestWithParam<AllowCase> {};

TEST_P(Allow, ServesExactlyTheNamedClients) {
  const AllowCase& c = GetParam();
  const std::vector<_Network> allow = Networks(c.allow);
  for (const std::string& peer : c.served)
    EXPECT_TRUE(Allowed(allow, Peer(peer))) << peer;
  for (const std::string& peer : c.refused)
    EXPECT_FALSE(Allowed(allow, Peer(peer))) << peer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Allow,
    testing::Values(
        AllowCase{"NoneMeansThisMachine",
                  {},
                  {"127.0.0.1", "127.0.0.2", "127.255.0.9", "::1", "::ffff:127.0.0.2"},
                  {"192.168.1.2", "10.0.0.1", "::2", "fe80::1", "::ffff:192.168.1.2", "::"}},
        AllowCase{"OneHostKeepsOnlyTheMainLoopback",
                  {"127.0.0.1/32"},
                  {"127.0.0.1", "::1", "::ffff:127.0.0.1"},
                  {"127.0.0.2", "::ffff:127.0.0.2", "192.168.1.2"}},
        AllowCase{"ALanRange",
                  {"192.168.1.0/24"},
                  {"192.168.1.0", "192.168.1.77", "192.168.1.255", "::ffff:192.168.1.77",
                   "127.0.0.1", "::1"},
                  {"192.168.2.1", "192.168.0.255", "127.0.0.2", "2001:db8::1"}},
        AllowCase{"APrefixInsideAByte",
                  {"10.0.0.0/9"},
                  {"10.0.0.1", "10.127.255.255"},
                  {"10.128.0.0", "11.0.0.1"}},
        AllowCase{"HostBitsAreIgnored", {"192.168.1.99/24"}, {"192.168.1.1"}, {"192.168.2.99"}},
        AllowCase{"SeveralAddUp",
                  {"10.0.0.7", "fd00::/8", "2001:db8:1::/48"},
                  {"10.0.0.7", "fd12:3456::1", "2001:db8:1:ffff::1"},
                  {"10.0.0.8", "fe00::1", "2001:db8:2::1"}},
        AllowCase{"IPv4WrittenTheIPv6Way",
                  {"::ffff:192.168.5.0/120"},
                  {"192.168.5.4", "::ffff:192.168.5.4"},
                  {"192.168.6.4"}},
        AllowCase{"EveryIPv4IsNoIPv6",
                  {"0.0.0.0/0"},
                  {"8.8.8.8", "::ffff:8.8.8.8"},
                  {"2001:db8::1", "fe80::1"}},
        AllowCase{"EveryIPv6IsNoIPv4",
                  {"::/0"},
                  {"2001:db8::1", "fe80::1"},
                  {"8.8.8.8", "::ffff:8.8.8.8"}}),
    [](const testing::TestParamInfo<AllowCase>& info) { return info.param.name; });

// The whole text has to fit: a second slash, a sign, a trailing blank or a zone name spoils it,
// and so does a prefix longer than the 32 or 128 bits of its family.
TEST(Allow, RefusesWhatIsNoAddressOrRange) {
  _Network n;
  for (const char* bad :
       {"", "/24", "192.168.1", "192.168.1.0/33", "192.168.1.0/", "10.0.0.1/-1", "10.0.0.1/+8",
        "10.0.0.1/8/8", "::/129", "fe80::1%eth0", "localhost", "256.1.1.1", "1.2.3.4 "})
    EXPECT_FALSE(ParseNetwork(bad, n)) << bad;
}

TEST(Allow, TheLightsFileTakesSeveralPerLineAndLinesAddUp) {
  _Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig("light a 0 0 1 1\nallow 192.168.1.0/24 fd00::/8\nallow 10.0.0.7\n",
                          "x.conf", c, error))
      << error;
  // Two entries from the first allow line and one from the second.
  EXPECT_EQ(c.allow.size(), 3u);
  EXPECT_TRUE(Allowed(c.allow, Peer("10.0.0.7")));
  EXPECT_TRUE(Allowed(c.allow, Peer("fd00::9")));
  EXPECT_FALSE(ParseConfig("light a 0 0 1 1\nallow\n", "x.conf", c, error));
  EXPECT_THAT(error, HasSubstr("x.conf:2: allow is \"allow ADDRESS[/BITS]...\""));
  EXPECT_FALSE(ParseConfig("light a 0 0 1 1\nallow 10.0.0.0/8 lan\n", "x.conf", c, error));
  EXPECT_THAT(error, HasSubstr("x.conf:2: allow \"lan\" is not an address or a range"));
}

TEST(Allow, TheListeningAddressReachesOnlyThisMachineOnLoopback) {
  for (const char* local : {"127.0.0.1", "127.0.0.53", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopback(Peer(local))) << local;
  for (const char* open : {"0.0.0.0", "::", "192.168.1.2", "::ffff:192.168.1.2"})
    EXPECT_FALSE(IsLoopback(Peer(open))) << open;
}

// Time is an argument, so nothing here has to wait.
TEST(RefusalLog, OnceAMinutePerAddress) {
  CRefusalLog log;
  const int64_t minute = CRefusalLog::kQuietUs;
  EXPECT_TRUE(log.ShouldLog("10.0.0.1", 0));
  EXPECT_FALSE(log.ShouldLog("10.0.0.1", minute - 1));
  EXPECT_TRUE(log.ShouldLog("10.0.0.2", 5));
  // The refused call one microsecond earlier did not restart the quiet time, which runs from the
  // last line logged. This one does restart it, so the next line is due at 2 * minute.
  EXPECT_TRUE(log.ShouldLog("10.0.0.1", minute));
  EXPECT_FALSE(log.ShouldLog("10.0.0.1", 2 * minute - 1));
}

TEST(RefusalLog, ManyAddressesAtOnceStayBounded) {
  CRefusalLog log;
  for (size_t i = 0; i < CRefusalLog::kMaxAddresses; i++)
    ASSERT_TRUE(log.ShouldLog("a" + std::to_string(i), 1000));
  // With the table full, an address never seen before goes unlogged rather than pushing out one
  // that is still quiet; a0 is therefore still remembered below.
  EXPECT_FALSE(log.ShouldLog("one too many", 2000));
  EXPECT_FALSE(log.ShouldLog("a0", 2000));
  // A minute on, the old ones make room.
  EXPECT_TRUE(log.ShouldLog("one too many", 1000 + CRefusalLog::kQuietUs));
  EXPECT_TRUE(log.ShouldLog("a1", 1000 + CRefusalLog::kQuietUs));
}

// The line a refused client is told would admit it: a private address its network and
// itself, any other only itself; a mapped IPv4 client as the IPv4 address it is.
TEST(Allow, ARefusalSaysWhichLineWouldAdmitTheClient) {
  const std::string file = "/etc/halovane/lights.conf";
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.9",
       "add `allow 192.168.1.0/24` (its network) or `allow 192.168.1.9` (this one "
       "alone) to /etc/halovane/lights.conf"},
      {"::ffff:10.1.2.3", "add `allow 10.1.2.0/24` (its network) or `allow 10.1.2.3`"},
      {"172.31.0.5", "`allow 172.31.0.0/24`"},
      {"fd12:3456::9", "add `allow fd12:3456::/64` (its network) or `allow fd12:3456::9`"},
      {"203.0.113.7", "to serve it, add `allow 203.0.113.7` to /etc/halovane/lights.conf"},
      {"2001:db8::1", "to serve it, add `allow 2001:db8::1` to /etc/halovane/lights.conf"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(AdmitAdvice(Peer(c.first), file), HasSubstr(c.second)) << c.first;
  EXPECT_THAT(AdmitAdvice(Peer("172.32.0.5"), file), testing::Not(HasSubstr("/24")));
}

TEST(Allow, EntriesForEveryoneAreFoundForAWarning) {
  EXPECT_EQ(EveryoneEntries(Networks({"192.168.1.0/24", "0.0.0.0/0", "fd00::/8", "::/0"})),
            (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  // A /1 covers half of all addresses and is still not reported; of these entries only those with
  // a prefix of 0 are.
  EXPECT_EQ(EveryoneEntries(Networks({"0.0.0.0/1", "::/1", "10.0.0.0/8"})),
            std::vector<std::string>{});
}

TEST(Allow, EntriesBeyondLoopbackAreToldFromLoopbackOnes) {
  EXPECT_FALSE(NamesOtherMachines(Networks({"127.0.0.1", "127.0.0.0/8", "::1", "127.3.0.0/16"})));
  for (const char* other : {"192.168.1.0/24", "0.0.0.0/0", "::/0", "fd00::/8", "126.0.0.0/7"})
    EXPECT_TRUE(NamesOtherMachines(Networks({"127.0.0.1", other}))) << other;
}

}  // namespace
