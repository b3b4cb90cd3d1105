// The install layout: where the server looks for its lights, and a real `cmake --install`
// of this build into a temporary prefix and under DESTDIR, its binaries run from there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "config.h"
#include "fixture.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

const char* kTwoLights = "light a 0 0 0.5 1\nlight b 0.5 0 1 1\n";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(ConfigPaths, FollowTheBinary) {
  EXPECT_THAT(ConfigPathsFor("/home/me/build/halovaned"),
              ElementsAre("/home/me/build/lights.conf"));
  EXPECT_THAT(ConfigPathsFor("/usr/bin/halovaned"),
              ElementsAre("/usr/bin/lights.conf", "/etc/halovane/lights.conf",
                          "/usr/share/halovaned/lights.conf"));
  EXPECT_THAT(ConfigPathsFor("/usr/local/bin/halovaned"),
              ElementsAre("/usr/local/bin/lights.conf", "/usr/local/etc/halovane/lights.conf",
                          "/usr/local/share/halovaned/lights.conf"));
  EXPECT_THAT(ConfigPathsFor("/opt/lights/bin/halovaned"),
              ElementsAre("/opt/lights/bin/lights.conf", "/opt/lights/etc/halovane/lights.conf",
                          "/opt/lights/share/halovaned/lights.conf"));
  EXPECT_THAT(ConfigPathsFor("/home/me/cabin/halovaned"),
              ElementsAre("/home/me/cabin/lights.conf"));
}

// `cmake --install` of this build; its output, with "FAILED" when it failed.
std::string Install(const std::string& prefix, const std::string& destdir = "") {
  CChildProcess install;
  if (!install.Start({CMAKE_BIN, "--install", BUILD_DIR, "--prefix", prefix},
                     {"DESTDIR=" + destdir}) ||
      !install.WaitExit(120000))
    return "FAILED to run";
  const std::string log = install.Stdout() + install.Stderr();
  return install.ExitStatus() == 0 ? log : "FAILED: " + log;
}

// What a server started without --config announces: "LIGHTS N", or its error.
std::string LightsWithoutConfig(const std::string& halovaned) {
  CChildProcess server;
  if (!server.Start(TargetCommand(halovaned, {"--listen", "127.0.0.1:0"})))
    return "cannot start";
  const std::string banner = "halovaned listening on 127.0.0.1:";
  if (!server.WaitForOutput(banner, 60000) || !server.WaitForOutput("\n", 5000)) {
    server.WaitExit(60000);
    return server.Stderr();
  }
  const std::string& out = server.Stdout();
  CRawClient client;
  std::string reply = "cannot connect";
  if (client.Connect(std::atoi(out.c_str() + out.find(banner) + banner.size()))) {
    client.Send("HVL 2\n");
    reply = client.Read(60000, "\nLIGHT ");
  }
  server.Signal(SIGTERM);
  server.WaitExit(60000);
  const size_t lights = reply.find("LIGHTS ");
  return lights == std::string::npos ? reply
                                     : reply.substr(lights, reply.find('\n', lights) - lights);
}

TEST(Install, APrefixGivesAWorkingTree) {
  CTempDir dir;
  const std::string p = dir.File("p");
  ASSERT_THAT(Install(p), Not(HasSubstr("FAILED")));
  for (const char* file :
       {"/bin/halovane-grab", "/bin/halovaned", "/lib/libhalovane.so", "/include/halovane.h",
        "/etc/halovane/lights.conf", "/share/halovaned/lights.conf"})
    EXPECT_TRUE(Exists(p + file)) << file;

  if (HALOVANE_SANITIZED) {
    // The sanitizer runtime opens libraries itself and ignores the program's RUNPATH.
    std::cout << "the library beside the installed program: not run in a sanitized build\n";
  } else {
    // The program finds the library in ../lib: -l lists the library's options.
    CChildProcess grab;
    ASSERT_TRUE(grab.Start(TargetCommand(p + "/bin/halovane-grab", {"-l"}), {"LD_LIBRARY_PATH="}));
    ASSERT_TRUE(grab.WaitExit(60000));
    EXPECT_THAT(grab.Stdout(), HasSubstr("brightness")) << grab.Stdout() << grab.Stderr();
  }

  // The server reads PREFIX/etc/halovane, and the installed example when that is gone.
  WriteFile(p + "/etc/halovane/lights.conf", kTwoLights);
  EXPECT_EQ(LightsWithoutConfig(p + "/bin/halovaned"), "LIGHTS 2");
  ASSERT_EQ(std::remove((p + "/etc/halovane/lights.conf").c_str()), 0);
  EXPECT_EQ(LightsWithoutConfig(p + "/bin/halovaned"), "LIGHTS 50");
}

TEST(Install, DestdirIsHonouredAndAnEditedConfigurationKept) {
  CTempDir dir;
  const std::string d = dir.File("root");
  ASSERT_THAT(Install("/usr", d), Not(HasSubstr("FAILED")));
  // The prefix /usr keeps its configuration in the system's /etc.
  for (const char* file :
       {"/usr/bin/halovane-grab", "/usr/bin/halovaned", "/usr/lib/libhalovane.so",
        "/etc/halovane/lights.conf", "/usr/share/halovaned/lights.conf"})
    EXPECT_TRUE(Exists(d + file)) << file;
  EXPECT_FALSE(Exists(d + "/usr/etc"));

  WriteFile(d + "/etc/halovane/lights.conf", kTwoLights);
  const std::string again = Install("/usr", d);
  EXPECT_THAT(again, HasSubstr("Keeping: " + d + "/etc/halovane/lights.conf"));
  EXPECT_EQ(ReadFile(d + "/etc/halovane/lights.conf"), kTwoLights);
  EXPECT_EQ(ReadFile(d + "/usr/share/halovaned/lights.conf"), ReadFile(SHIPPED_LIGHTS));
}

}  // namespace
