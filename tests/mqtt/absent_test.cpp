// A halovaned built without MQTT or without announcing: an mqtt line makes it say so and
// end; announcing, asked for, costs a line and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "process.h"

using testing::HasSubstr;

namespace {

#if MQTT_ABSENT
TEST(MqttAbsent, AnMqttLineIsRefusedWithTheReason) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\nmqtt 127.0.0.1\n");
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(
      HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", "127.0.0.1:0"})));
  ASSERT_TRUE(server.WaitExit(60000));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_THAT(server.Stderr(), HasSubstr("this halovaned was built without MQTT"));
}

#endif

#if ANNOUNCE_ABSENT
TEST(AnnounceAbsent, AskedForItSaysSoAndServes) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\nannounce on\n");
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(
      HALOVANED_BIN, {"--config", dir.File("lights.conf"), "--listen", "0.0.0.0:0"})));
  ASSERT_TRUE(server.WaitForOutput("halovaned listening on ", 60000));
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitExit(60000));
  EXPECT_EQ(server.ExitStatus(), 0);
  EXPECT_THAT(server.Stderr(), HasSubstr("built without announcing"));
}
#endif

}  // namespace
