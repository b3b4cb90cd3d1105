// A halovaned built without the web view (the receiver's build): asked for it, it says
// so and ends, whether by --http or by the lights file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "process.h"

using testing::HasSubstr;

namespace {

const char* const kWithout = "this halovaned was built without the web view";

int RunServer(const std::string& config, const std::vector<std::string>& extra, std::string& log) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), config);
  std::vector<std::string> args = {"--config", dir.File("lights.conf"), "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  CChildProcess server;
  if (!server.Start(TargetCommand(HALOVANED_BIN, args)) || !server.WaitExit(60000))
    return -1;
  log = server.Stderr();
  return server.ExitStatus();
}

TEST(WebViewAbsent, AskedForItTheServerSaysItHasNoneAndEnds) {
  std::string log;
  EXPECT_EQ(RunServer("light a 0 0 1 1\n", {"--http", "127.0.0.1:0"}, log), 1);
  EXPECT_THAT(log, HasSubstr(kWithout));
  EXPECT_EQ(RunServer("light a 0 0 1 1\nhttp 127.0.0.1:0\n", {}, log), 1);
  EXPECT_THAT(log, HasSubstr(kWithout));
}

}  // namespace
