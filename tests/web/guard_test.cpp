// What a request must show before the web view serves it: a Host this machine answers
// to, and for a command the page's origin, JSON and the token; and the token file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "request-guard.h"

namespace {

_RequestGuard Guard() {
  _RequestGuard g;
  g.hostName = "Livingroom";
  g.names = {"lights.example.org", "TV"};
  return g;
}

TEST(RequestGuard, HostsThisMachineAnswersTo) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:8080", true},
      {"192.168.1.20:80", true},
      {"[::1]:8080", true},
      {"[fe80::1]", true},
      {"localhost:8080", true},
      {"LOCALHOST", true},
      {"livingroom", true},
      {"livingroom.local:8080", true},
      {"LivingRoom.Local.", true},
      {"lights.example.org", true},
      {"tv:8080", true},
      // A name that was made to point here is no name of this machine.
      {"evil.example", false},
      {"livingroom.evil.example", false},
      {"localhost.evil.example", false},
      {"lights.example.org.evil", false},
      {"127.0.0.1.nip.io", false},
      {"", false},
      {":8080", false},
      {"127.0.0.1:80x", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[not-an-address]", false},
      {"localhost:8080:1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostAccepted(Guard(), c.first), c.second) << c.first;
  _RequestGuard nameless;
  EXPECT_FALSE(HostAccepted(nameless, ".local"));
  EXPECT_TRUE(HostAccepted(nameless, "localhost"));
}

TEST(RequestGuard, OriginTypeAndToken) {
  EXPECT_TRUE(OriginMatches("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_TRUE(OriginMatches("http://Livingroom.local", "livingroom.local"));
  for (const char* other : {"http://evil.example", "https://127.0.0.1:8080",
                            "http://127.0.0.1:8081", "null", "", "http://127.0.0.1:8080/"})
    EXPECT_FALSE(OriginMatches(other, "127.0.0.1:8080")) << other;
  EXPECT_FALSE(OriginMatches("http://", ""));

  for (const char* json :
       {"application/json", "application/json; charset=utf-8", "Application/JSON"})
    EXPECT_TRUE(IsJsonType(json)) << json;
  for (const char* other : {"", "text/plain", "application/x-www-form-urlencoded",
                            "multipart/form-data; boundary=x", "application/jsonx", "text/json"})
    EXPECT_FALSE(IsJsonType(other)) << other;

  _RequestGuard open;
  EXPECT_TRUE(TokenAccepted(open, ""));
  _RequestGuard locked;
  locked.token = "s3cret-token";
  EXPECT_TRUE(TokenAccepted(locked, "Bearer s3cret-token"));
  EXPECT_TRUE(TokenAccepted(locked, "bearer s3cret-token"));
  for (const char* wrong : {"", "Bearer", "Bearer ", "Bearer s3cret-toke", "Bearer s3cret-token2",
                            "Basic s3cret-token", "s3cret-token", "Bearer S3CRET-TOKEN"})
    EXPECT_FALSE(TokenAccepted(locked, wrong)) << wrong;
}

TEST(RequestGuard, WhoTakesTheGzippedPage) {
  EXPECT_TRUE(AcceptsGzip(nullptr));  // no header: any coding
  for (const char* taken : {"gzip", "gzip, deflate, br", "br;q=1.0, GZIP;q=0.5", "x-gzip", "*",
                            "deflate, *;q=0.1", " gzip ; q=1 ", "gzip;q=0.001"})
    EXPECT_TRUE(AcceptsGzip(taken)) << taken;
  for (const char* refused : {"", "identity", "deflate, br", "gzip;q=0", "gzip; q=0.000, *",
                              "*;q=0", "*, gzip;q=0", "gzipx", "identity, *;q=0"})
    EXPECT_FALSE(AcceptsGzip(refused)) << refused;
}

TEST(RequestGuard, TheTokenFile) {
  char path[] = "/tmp/halovane-token-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::pair<const char*, const char*> cases[] = {{"  abc123 \nsecond line\n", "abc123"},
                                                       {"abc123", "abc123"},
                                                       {"\n", nullptr},
                                                       {"", nullptr},
                                                       {"two words\n", nullptr}};
  for (const auto& c : cases) {
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.first, f);
    std::fclose(f);
    std::string token, error;
    EXPECT_EQ(ReadToken(path, token, error), c.second != nullptr) << c.first;
    if (c.second)
      EXPECT_EQ(token, c.second);
    else
      EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  unlink(path);
  std::string token, error;
  EXPECT_FALSE(ReadToken(path, token, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
