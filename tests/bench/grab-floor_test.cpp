// bench/grab-floor, the least work that gives the grab client's colours, gives exactly
// them: the same still picture, grid and lights, each through a real light server, the
// last frame of each compared light by light. Otherwise the count of the client against
// it (bench/count-instructions.sh) would compare unlike work.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"
#include "receiver.h"

namespace {

const int kBoundMs = 60000;  // generous: the cross build runs everything under an emulator

struct SFloorCase {
  const char* model;  // dm8000 keeps the picture in the DMA buffer, the others do not
  int width, height;
  const char* pattern;
  int grid;
  bool manyLights;  // bench/lights-2048.conf, else the server's 50 default lights
};

std::ostream& operator<<(std::ostream& out, const SFloorCase& c) {
  return out << c.model << " " << c.width << "x" << c.height << " " << c.pattern << " N=" << c.grid
             << (c.manyLights ? " 2048 lights" : "");
}

class GrabFloorTest : public testing::TestWithParam<SFloorCase> {
 protected:
  // The last of `count` frames the server recorded from the client that `client` runs
  // (PORT in it the server's port); the client is stopped once they are there, or waited
  // for when it stops by itself.
  _Record LastFrame(const std::vector<std::string>& client, size_t count, bool stops) {
    CServerProcess server;
    EXPECT_TRUE(server.Start(GetParam().manyLights ? ReadFile(LIGHTS_2048) : ""))
        << server.Process().Stderr();
    std::vector<std::string> command = client;
    for (std::string& word : command) {
      const size_t at = word.find("PORT");
      if (at != std::string::npos)
        word.replace(at, 4, std::to_string(server.Port()));
    }
    CChildProcess process;
    EXPECT_TRUE(process.Start(command, {"TERM=dumb"}));
    if (stops) {
      EXPECT_TRUE(process.WaitExit(kBoundMs));
      EXPECT_EQ(process.ExitStatus(), 0) << process.Stderr();
    } else {
      EXPECT_TRUE(server.WaitForRecords(count, kBoundMs)) << process.Stderr();
      process.Signal(SIGTERM);
      EXPECT_TRUE(process.WaitExit(kBoundMs));
    }
    const std::vector<_Record> records = server.Records();
    EXPECT_GE(records.size(), count);
    return records.size() >= count ? records[count - 1] : _Record();
  }

  CTempDir m_dir;
};

TEST_P(GrabFloorTest, GivesTheGrabClientsColours) {
  const SFloorCase& c = GetParam();
  const std::string root = m_dir.File("receiver");
  SPicture picture;
  std::string error;
  ASSERT_TRUE(NewPicture(c.width, c.height, picture, error)) << error;
  ASSERT_TRUE(MakePattern(c.pattern, 7, picture, error)) << error;
  SReceiverFiles files;
  files.model = c.model;
  SLayout layout;
  ASSERT_TRUE(CReceiver(root).Create(files, picture, layout, error)) << error;
  const std::string grid = std::to_string(c.grid);

  // A still picture: once the delay ring has gone round (at most 134 cells), every
  // frame of the client is the picture's.
  const _Record client =
      LastFrame(TargetCommand(SIM_RECEIVER_BIN, {"exec", root, "--", GRAB_BIN, "-s",
                                                 "127.0.0.1:PORT", "-u", grid, "-i", "0.001"}),
                8, false);
  const _Record floor = LastFrame(TargetCommand(FLOOR_BIN, {root, "PORT", grid, "2"}), 2, true);
  ASSERT_EQ(floor.lights.size(), c.manyLights ? 2048u : 50u);
  EXPECT_EQ(floor.lights, client.lights);
  EXPECT_EQ(floor.priority, client.priority);
}

INSTANTIATE_TEST_SUITE_P(Pictures, GrabFloorTest,
                         testing::Values(SFloorCase{"dm800se", 720, 576, "gradient", 8, false},
                                         SFloorCase{"dm800se", 720, 576, "bars", 32, false},
                                         SFloorCase{"dm800se", 720, 576, "moving", 128, true},
                                         SFloorCase{"dm800", 642, 720, "moving", 32, false},
                                         SFloorCase{"dm8000", 1920, 1080, "gradient", 32, false},
                                         SFloorCase{"dm800se", 1920, 1080, "moving", 64, true},
                                         SFloorCase{"dm800se", 1920, 1080, "bars", 128, false}));

}  // namespace
