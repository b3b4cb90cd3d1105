// The example client drives a real server, as a user would from a second terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using testing::HasSubstr;

namespace {

// The colour 203040 is three hex bytes: 32, 48 and 64. The option halves only top-1, which must
// show 16, 24, 32, while left-9 keeps the full colour and proves the option stayed with its one
// light. The last record is the one compared.
TEST(Example, DrivesTheDefaultLightsWithASolidColourAndAnOption) {
  CServerProcess server;
  ASSERT_TRUE(server.Start(""));
  CChildProcess example;
  ASSERT_TRUE(example.Start(TargetCommand(
      EXAMPLE_BIN, {"--port", std::to_string(server.Port()), "--priority", "7", "--seconds", "0.5",
                    "--option", "top-1:brightness=0.5", "203040"})));
  ASSERT_TRUE(example.WaitExit(20000));
  EXPECT_EQ(example.ExitStatus(), 0) << example.Stderr();
  EXPECT_THAT(example.Stdout(), HasSubstr("driving 50 lights with 203040 at priority 7"));
  const std::vector<_Record> r = server.Records();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r.back().priority, 7);
  EXPECT_EQ(r.back().Light("top-1"), (std::array<int, 3>{16, 24, 32}));
  EXPECT_EQ(r.back().Light("left-9"), (std::array<int, 3>{32, 48, 64}));
}

TEST(Example, SaysWhyWhenThereIsNoServer) {
  CChildProcess example;
  // FreePort has closed its socket again by the time it returns, so the connection finds no
  // listener.
  ASSERT_TRUE(example.Start(TargetCommand(EXAMPLE_BIN, {"--port", std::to_string(FreePort())})));
  ASSERT_TRUE(example.WaitExit(20000));
  EXPECT_EQ(example.ExitStatus(), 1);
  EXPECT_THAT(example.Stderr(), HasSubstr("cannot drive the lights: connection to 127.0.0.1:"));
}

TEST(Example, RefusesWhatItDoesNotKnow) {
  // A word, six characters with one that is no hex digit, and an option that does not exist.
  // Status 2 sets these apart from the 1 of a failed connection, which the unused port would give
  // if an argument slipped through.
  for (const char* argument : {"blue", "12345g", "--verbose"}) {
    CChildProcess example;
    ASSERT_TRUE(example.Start(
        TargetCommand(EXAMPLE_BIN, {"--port", std::to_string(FreePort()), argument})));
    ASSERT_TRUE(example.WaitExit(20000));
    EXPECT_EQ(example.ExitStatus(), 2) << argument;
    EXPECT_THAT(example.Stderr(), HasSubstr("unknown argument \"" + std::string(argument) + "\""));
    EXPECT_THAT(example.Stderr(), HasSubstr("usage: halovane-example"));
  }
}

}  // namespace
