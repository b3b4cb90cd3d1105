// The control core as the web view and home automation call it, with commands they
// build themselves: what is refused and leaves everything as it was, what a reload
// refuses, and what the outputs add to the state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "process.h"
#include "recorder.h"
#include "server.h"

using testing::HasSubstr;

namespace {

_Config Lights(const std::string& text) {
  _Config config;
  std::string error;
  EXPECT_TRUE(ParseConfig(text, "test", config, error)) << error;
  return config;
}

_Command Make(const std::string& name) {
  _Command c;
  c.command = name;
  return c;
}

TEST(ServerControl, OutOfRangeCommandsAreRefusedAndChangeNothing) {
  CRecorder recorder;
  CServer server(Lights("light a 0 0 1 1\ndevice tv ddp 127.0.0.1\n"), recorder);
  const uint64_t before = server.Changes();
  std::string error;
  _Command c = Make("brightness");
  c.percent = 150;
  EXPECT_EQ(server.Execute(c, error), EControlResult::kBadInput);
  EXPECT_THAT(error, HasSubstr("0 to 100"));
  c = Make("colour");
  c.priority = 300;
  EXPECT_EQ(server.Execute(c, error), EControlResult::kBadInput);
  EXPECT_THAT(error, HasSubstr("0 to 255"));
  c.priority = 64;
  c.seconds = -1;
  EXPECT_EQ(server.Execute(c, error), EControlResult::kBadInput);
  c = Make("effect");
  c.name = "no-such-effect";
  EXPECT_EQ(server.Execute(c, error), EControlResult::kBadInput);
  c = Make("device");
  c.name = "radio";
  EXPECT_EQ(server.Execute(c, error), EControlResult::kBadInput);
  EXPECT_THAT(error, HasSubstr("no device \"radio\""));
  EXPECT_EQ(server.Execute(Make("dance"), error), EControlResult::kBadInput);
  EXPECT_EQ(server.Changes(), before);

  _Status status;
  server.Status(status);
  EXPECT_TRUE(status.control.power);
  EXPECT_EQ(status.control.brightness, 100);
  EXPECT_TRUE(status.control.sources.empty());
  ASSERT_EQ(status.devices.size(), 1u);
  EXPECT_TRUE(status.devices[0].enabled);

  c = Make("device");
  c.name = "tv";
  c.enable = false;
  EXPECT_EQ(server.Execute(c, error), EControlResult::kDone);
  EXPECT_GT(server.Changes(), before);
  server.Status(status);
  EXPECT_FALSE(status.devices[0].enabled);
}

TEST(ServerControl, AReloadOfABadFileIsRefusedWithItsLine) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\n");
  CRecorder recorder;
  CServer server(Lights("light a 0 0 1 1\n"), recorder, dir.File("lights.conf"));
  std::string error;
  EXPECT_EQ(server.Execute(Make("reload"), error), EControlResult::kDone) << error;
  WriteFile(dir.File("lights.conf"), "light a 0 0 1 1\nfallback after=never\n");
  EXPECT_EQ(server.Execute(Make("reload"), error), EControlResult::kRefused);
  EXPECT_THAT(error, HasSubstr(dir.File("lights.conf") + ":2: fallback: after \"never\""));

  CRecorder other;
  CServer unnamed(Lights("light a 0 0 1 1\n"), other);
  EXPECT_EQ(unnamed.Execute(Make("reload"), error), EControlResult::kRefused);
}

class CLinkOutput : public COutput {
 public:
  void Show(const _Frame&) override {}
  void Describe(_Status& status) const override {
    status.control.mqtt = "connected to broker:1883";
  }
};

TEST(ServerControl, OutputsAddToTheState) {
  CRecorder recorder;
  CServer server(Lights("light a 0 0 1 1\n"), recorder);
  server.AddOutput(std::unique_ptr<COutput>(new CLinkOutput));
  _Status status;
  server.Status(status);
  EXPECT_EQ(status.control.mqtt, "connected to broker:1883");
  EXPECT_THAT(ControlJson(status), HasSubstr("\"mqtt\":\"connected to broker:1883\""));
}

}  // namespace
