// The grab client as a process against a simulated receiver and a real light server:
// the lights' colours read back from the server's record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"
#include "receiver.h"

namespace {

using Rgb = std::array<int, 3>;

const int kBoundMs = 30000;  // generous: the cross build runs everything under an emulator

// The colours of a picture in four column bands, each with a top and a bottom part;
// the expected RGB are worked out by hand from the fixed-point conversion.
struct SBand {
  int y, cb, cr;
  Rgb rgb;
};
const SBand kTop[4] = {{81, 90, 240, {255, 62, 15}},
                       {81, 240, 90, {0, 0, 254}},
                       {126, 128, 128, {128, 128, 128}},
                       {235, 128, 128, {254, 254, 254}}};
const SBand kBottom[4] = {{17, 128, 128, {1, 1, 1}},
                          {16, 200, 50, {0, 0, 0}},
                          {145, 54, 34, {0, 247, 32}},
                          {67, 128, 198, {200, 32, 59}}};
const Rgb kAllMean = {105, 91, 93};  // of the 16 cells of a 4 by 4 grid, rounded
// Rows above this belong to the top part. On a 4 by 4 grid the second row of cells
// samples rows 144, 176 or 256 of a 576, 720 or 1080 row picture, the third row 288,
// 352 or 512; both the luma and the chroma sample stay on their side.
const int kSplitRow = 272;

SPicture BandPicture(int width, int height) {
  SPicture picture;
  std::string error;
  EXPECT_TRUE(NewPicture(width, height, picture, error)) << error;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const SBand* part = y < kSplitRow ? kTop : kBottom;
      const SBand& band = part[x * 4 / width];
      picture.luma[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(band.y);
    }
  }
  for (int r = 0; r < SPicture::ChromaRows(height); r++) {
    for (int x = 0; x < width; x += 2) {
      const SBand* part = 2 * r < kSplitRow ? kTop : kBottom;
      const SBand& band = part[x * 4 / width];
      picture.chroma[static_cast<size_t>(r) * width + x] = static_cast<uint8_t>(band.cb);
      picture.chroma[static_cast<size_t>(r) * width + x + 1] = static_cast<uint8_t>(band.cr);
    }
  }
  return picture;
}

// One colour, (214, 214, 214), but at the exact points where a 4 by 4 grid samples the
// picture, where each cell's band colour stands: its luma byte, and its chroma pair in
// the row that goes with it. The colour thus changes inside every cell, and a sample
// taken a row or a column off shows the background.
SPicture MarkedPicture(int width, int height) {
  SPicture picture;
  std::string error;
  EXPECT_TRUE(NewPicture(width, height, picture, error)) << error;
  picture.luma.assign(picture.luma.size(), 200);
  const int k = height > 1000 ? 32 : height > 600 ? 16 : height > 390 ? 8 : 4;
  const int rows = height / k;  // the rows the capture keeps
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const SBand& band = (j < 2 ? kTop : kBottom)[i];
      const int x = i * width / 4, y = j * rows / 4;
      picture.luma[static_cast<size_t>(y * k) * width + x] = static_cast<uint8_t>(band.y);
      uint8_t* pair = &picture.chroma[static_cast<size_t>(y / 2 * k) * width + (x & ~1)];
      pair[0] = static_cast<uint8_t>(band.cb);
      pair[1] = static_cast<uint8_t>(band.cr);
    }
  }
  return picture;
}

SPicture SolidPicture(int width, int height, int y, int cb, int cr) {
  SPicture picture;
  std::string error;
  EXPECT_TRUE(NewPicture(width, height, picture, error)) << error;
  const std::string name =
      "solid:" + std::to_string(y) + "," + std::to_string(cb) + "," + std::to_string(cr);
  EXPECT_TRUE(MakePattern(name, 0, picture, error)) << error;
  return picture;
}

std::string Fraction(int numerator, int denominator) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(numerator) / denominator);
  return text;
}

// One light per cell of a 4 by 4 grid, named cI-J, and one over everything.
std::string CellLights() {
  std::string config;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      config += "light c" + std::to_string(i) + "-" + std::to_string(j) + " " + Fraction(i, 4) +
                " " + Fraction(j, 4) + " " + Fraction(i + 1, 4) + " " + Fraction(j + 1, 4) + "\n";
  return config + "light all 0 0 1 1\n";
}

class GrabRunTest : public testing::Test {
 protected:
  void CreateReceiver(const std::string& model, const SPicture& picture,
                      const std::string& cpuinfo = "") {
    SReceiverFiles files;
    files.model = model;
    files.cpuinfo = cpuinfo;
    SLayout layout;
    std::string error;
    ASSERT_TRUE(CReceiver(Root()).Create(files, picture, layout, error)) << error;
  }

  void StartServer(const std::string& config, int port = 0) {
    ASSERT_TRUE(m_server.Start(config, {}, port)) << m_server.Process().Stderr();
  }

  void StartGrab(std::vector<std::string> args, const SStreams& streams = {}) {
    std::vector<std::string> command = {
        "exec", Root(), "--", GRAB_BIN, "-s", "127.0.0.1:" + std::to_string(m_server.Port())};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_TRUE(m_grab.Start(TargetCommand(SIM_RECEIVER_BIN, command), {"TERM=dumb"}, streams));
  }

  void StopGrab(int signal = SIGTERM) {
    m_grab.Signal(signal);
    ASSERT_TRUE(m_grab.WaitExit(kBoundMs)) << m_grab.Stdout();
    EXPECT_EQ(m_grab.ExitStatus(), 0) << m_grab.Stderr();
  }

  std::string Root() const { return m_dir.File("receiver"); }

  CTempDir m_dir;
  CServerProcess m_server;
  CChildProcess m_grab;
};

struct SReceiverCase {
  const char* model;
  int width, height;
};

std::ostream& operator<<(std::ostream& out, const SReceiverCase& c) {
  return out << c.model << " " << c.width << "x" << c.height;
}

class ExactColoursTest : public GrabRunTest, public testing::WithParamInterface<SReceiverCase> {};

TEST_P(ExactColoursTest, LightsTakeTheConvertedColourOfTheirCells) {
  const SReceiverCase& c = GetParam();
  CreateReceiver(c.model, BandPicture(c.width, c.height));
  StartServer(CellLights());
  StartGrab({"-u", "4"});

  // 16 cells a frame and a delay of at most 134 cells: from the tenth send on, every
  // cell the server holds comes from the picture.
  ASSERT_TRUE(m_server.WaitForRecords(12, kBoundMs)) << m_grab.Stdout() << m_grab.Stderr();
  const _Record last = m_server.Records()[11];
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const std::string name = "c" + std::to_string(i) + "-" + std::to_string(j);
      const SBand* part = j < 2 ? kTop : kBottom;
      EXPECT_EQ(last.Light(name), part[i].rgb) << name;
    }
  }
  EXPECT_EQ(last.Light("all"), kAllMean);
  EXPECT_EQ(last.priority, 128);
  StopGrab();
}

INSTANTIATE_TEST_SUITE_P(Receivers, ExactColoursTest,
                         testing::Values(SReceiverCase{"dm800se", 720, 576},
                                         SReceiverCase{"dm800", 1280, 720},
                                         SReceiverCase{"dm8000", 1920, 1080}));

class ExactSamplePointsTest : public GrabRunTest,
                              public testing::WithParamInterface<SReceiverCase> {};

TEST_P(ExactSamplePointsTest, LightsTakeTheColourAtTheirCellsSamplePoint) {
  const SReceiverCase& c = GetParam();
  CreateReceiver(c.model, MarkedPicture(c.width, c.height));
  StartServer(CellLights());
  StartGrab({"-u", "4"});
  ASSERT_TRUE(m_server.WaitForRecords(12, kBoundMs)) << m_grab.Stdout() << m_grab.Stderr();
  const _Record last = m_server.Records()[11];
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const std::string name = "c" + std::to_string(i) + "-" + std::to_string(j);
      EXPECT_EQ(last.Light(name), (j < 2 ? kTop : kBottom)[i].rgb) << name;
    }
  }
  EXPECT_EQ(last.Light("all"), kAllMean);
  StopGrab();
}

// A width far from a multiple of 128 with odd sample columns and rows, and both kinds of
// picture window.
INSTANTIATE_TEST_SUITE_P(Receivers, ExactSamplePointsTest,
                         testing::Values(SReceiverCase{"dm800", 642, 720},
                                         SReceiverCase{"dm800se", 720, 576},
                                         SReceiverCase{"dm8000", 1920, 1080}));

struct SClosedCase {
  const char* name;
  std::vector<int> closed;
};

std::ostream& operator<<(std::ostream& out, const SClosedCase& c) {
  return out << c.name;
}

class ClosedStreamsTest : public GrabRunTest, public testing::WithParamInterface<SClosedCase> {};

TEST_P(ClosedStreamsTest, ConsoleTextGoesNeitherIntoMemoryNorToTheServer) {
  // As some init systems start it. The first descriptors opened would otherwise be the
  // server link and /dev/mem, and the console's text would go there.
  CreateReceiver("dm800se", SolidPicture(720, 576, 81, 90, 240));
  StartServer("light all 0 0 1 1\n");
  StartGrab({"-d"}, SStreams{GetParam().closed});
  ASSERT_TRUE(m_server.WaitForRecords(5, kBoundMs)) << m_server.Process().Stderr();
  EXPECT_EQ(m_server.Records().back().Light("all"), (Rgb{255, 62, 15}));
  StopGrab();
  // The server was never spoken to out of turn.
  EXPECT_EQ(m_server.Process().Stderr(), "");

  // Nothing was written into the memory at address 0, where a /dev/mem on descriptor 1
  // takes the status lines and the goodbye.
  const int mem = open((Root() + "/dev/mem").c_str(), O_RDONLY);
  ASSERT_GE(mem, 0);
  std::string head(4096, 'x');
  EXPECT_EQ(pread(mem, &head[0], head.size(), 0), static_cast<ssize_t>(head.size()));
  close(mem);
  const size_t written = head.find_first_not_of('\0');
  EXPECT_EQ(written, std::string::npos) << head.substr(written, head.find('\0', written) - written);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStreamsTest,
                         testing::Values(SClosedCase{"InputAndOutput", {0, 1}},
                                         SClosedCase{"OutputAndError", {1, 2}},
                                         SClosedCase{"All", {0, 1, 2}}),
                         [](const testing::TestParamInfo<SClosedCase>& info) {
                           return info.param.name;
                         });

TEST_F(GrabRunTest, TheLastCellsOfAFrameArriveWithTheNextSend) {
  // 720x576: a delay of 115 slots, so each send lacks the last 114 of its 1024 cells,
  // the cells of column 28 from row 14 on and the columns after it.
  CreateReceiver("dm800se", SolidPicture(720, 576, 81, 90, 240));
  StartServer("light head 0 0 " + Fraction(1, 32) + " 1\n" +  //
              "light col28-top " + Fraction(28, 32) + " 0 " + Fraction(29, 32) + " " +
              Fraction(14, 32) + "\n" +  //
              "light col28-rest " + Fraction(28, 32) + " " + Fraction(14, 32) + " " +
              Fraction(29, 32) + " 1\n" +  //
              "light last " + Fraction(31, 32) + " 0 1 1\n");
  StartGrab({});
  ASSERT_TRUE(m_server.WaitForRecords(2, kBoundMs)) << m_grab.Stdout() << m_grab.Stderr();
  const std::vector<_Record> records = m_server.Records();
  const Rgb colour = {255, 62, 15}, black = {0, 0, 0};
  EXPECT_EQ(records[0].Light("head"), colour);
  EXPECT_EQ(records[0].Light("col28-top"), colour);
  EXPECT_EQ(records[0].Light("col28-rest"), black);
  EXPECT_EQ(records[0].Light("last"), black);
  for (const char* light : {"head", "col28-top", "col28-rest", "last"})
    EXPECT_EQ(records[1].Light(light), colour) << light;
  StopGrab();
}

TEST_F(GrabRunTest, LightsFollowAPlayedPictureWithinTwoFrames) {
  CreateReceiver("dm800se", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light left 0 0 0.5 1\nlight right 0.5 0 1 1\n");
  StartGrab({});
  ASSERT_TRUE(m_server.WaitForRecords(3, kBoundMs));
  EXPECT_EQ(m_server.Records().back().Light("right"), (Rgb{128, 128, 128}));

  // One frame of another colour, played into the memory the grabber reads.
  const SPicture next = SolidPicture(720, 576, 81, 240, 90);
  std::string frame(next.luma.begin(), next.luma.end());
  frame.append(next.chroma.begin(), next.chroma.end());
  WriteFile(m_dir.File("next.nv12"), frame);
  CChildProcess play;
  ASSERT_TRUE(
      play.Start(TargetCommand(SIM_RECEIVER_BIN, {"play", Root(), m_dir.File("next.nv12")})));
  ASSERT_TRUE(play.WaitExit(kBoundMs));
  ASSERT_EQ(play.ExitStatus(), 0) << play.Stderr();

  // A capture may have been under way while the frame was written: one more frame.
  const size_t played = m_server.Records().size();
  ASSERT_TRUE(m_server.WaitForRecords(played + 3, kBoundMs));
  const _Record after = m_server.Records()[played + 2];
  EXPECT_EQ(after.Light("left"), (Rgb{0, 0, 254}));
  EXPECT_EQ(after.Light("right"), (Rgb{0, 0, 254}));
  StopGrab();
}

class SignalDuringGrabTest : public GrabRunTest, public testing::WithParamInterface<int> {};

TEST_P(SignalDuringGrabTest, OneMoreWholeFrameThenTheEnd) {
  const int signal = GetParam();
  CreateReceiver("dm800se", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light all 0 0 1 1\n");
  StartGrab({"-d"});
  ASSERT_TRUE(m_server.WaitForRecords(5, kBoundMs));
  ASSERT_TRUE(m_grab.WaitForOutput("FPS", kBoundMs));

  StopGrab(signal);
  const std::string out = m_grab.Stdout();
  const std::string caught = signal == SIGINT ? "\ncaught SIGINT\n" : "\ncaught SIGTERM\n";
  const size_t at = out.find(caught);
  ASSERT_NE(at, std::string::npos) << out;
  const size_t destroy = out.find("\n- Destroy grabber and clean memory...\n", at);
  ASSERT_NE(destroy, std::string::npos) << out;
  // The frame that sees the flag still runs: its status line stands between the two.
  EXPECT_NE(out.substr(at, destroy - at).find("\r "), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 9), "\nExiting\n");
  // No second connection.
  EXPECT_EQ(out.find("Connecting to halovaned\n"), out.rfind("Connecting to halovaned\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringGrabTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST_F(GrabRunTest, DebugModeShowsTheBannerAndAStatusLineThatOverwritesItself) {
  CreateReceiver("dm800se", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light all 0 0 1 1\n");
  StartGrab({"-d"});
  const std::string status = "\r 0.000000   FPS | timeshift:115 | scaled:72 | res:720x576   ";
  ASSERT_TRUE(m_grab.WaitForOutput(status + status, kBoundMs)) << m_grab.Stdout();
  EXPECT_NE(m_grab.Stdout().find("\n- Detected STB: Brcm7405\n\n- Set Debugmode\n"
                                 "- Set scanrange to halovaned, Width:32 * Height:32\n\n" +
                                 status),
            std::string::npos)
      << m_grab.Stdout();
  StopGrab();
}

TEST_F(GrabRunTest, UnrecognisedReceiverEndsWithoutTouchingMemory) {
  CreateReceiver("dm7025", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light all 0 0 1 1\n");
  // Were memory opened, its absence would be reported.
  ASSERT_EQ(unlink((Root() + "/dev/mem").c_str()), 0);
  StartGrab({"-d"});
  ASSERT_TRUE(m_grab.WaitExit(kBoundMs));
  EXPECT_EQ(m_grab.ExitStatus(), 0);
  const std::string out = m_grab.Stdout();
  EXPECT_NE(out.find("Unknown STB .. quit.\n\rSTB type unknown.... exit..\nExiting\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Set Debugmode"), std::string::npos);
  EXPECT_EQ(m_grab.Stderr(), "");
  EXPECT_TRUE(m_server.Records().empty());
}

// A dm800 with a Brcm4380 V4.4 is a Brcm7335, whose picture nobody knows how to reach:
// the lights stay black, and the user is told so once, not every frame.
TEST_F(GrabRunTest, AChipWithoutAPictureWindowSaysOnceThatItCantBeGrabbed) {
  CreateReceiver("dm800", SolidPicture(720, 576, 126, 128, 128), "cpu model : Brcm4380 V4.4\n");
  StartServer("light all 0 0 1 1\n");
  StartGrab({"-i", "0.02"});
  ASSERT_TRUE(m_server.WaitForRecords(10, kBoundMs)) << m_grab.Stdout() << m_grab.Stderr();
  StopGrab();
  EXPECT_NE(m_grab.Stdout().find("\n- Detected STB: Brcm7335\n"), std::string::npos)
      << m_grab.Stdout();
  const std::string err = m_grab.Stderr();
  EXPECT_EQ(err.rfind("ERROR: the picture of a Brcm7335 can't be grabbed", 0), 0u) << err;
  EXPECT_NE(err.find("-p 255"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const _Record& r : m_server.Records())
    EXPECT_EQ(r.Light("all"), (Rgb{0, 0, 0}));
}

TEST_F(GrabRunTest, LightsComeBackWhenTheServerDoes) {
  CreateReceiver("dm800se", SolidPicture(720, 576, 81, 90, 240));
  StartServer("light all 0 0 1 1\n");
  const int port = m_server.Port();
  StartGrab({});
  ASSERT_TRUE(m_server.WaitForRecords(3, kBoundMs));

  m_server.Process().Signal(SIGTERM);
  ASSERT_TRUE(m_server.Process().WaitExit(kBoundMs));
  ASSERT_TRUE(m_grab.WaitForOutput("\rError while sending to halovaned...\n", kBoundMs));
  EXPECT_TRUE(m_grab.Running());

  CServerProcess again;
  ASSERT_TRUE(again.Start("light all 0 0 1 1\n", {}, port)) << again.Process().Stderr();
  ASSERT_TRUE(again.WaitForRecords(3, kBoundMs)) << m_grab.Stdout();
  EXPECT_EQ(again.Records().back().Light("all"), (Rgb{255, 62, 15}));
  EXPECT_TRUE(m_grab.Running());
  StopGrab();
  EXPECT_EQ(m_grab.Stdout().find("Connecting to halovaned\n"),
            m_grab.Stdout().rfind("Connecting to halovaned\n"));
}

TEST_F(GrabRunTest, LibraryOptionsNameTheServersLights) {
  CreateReceiver("dm800se", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light left 0 0 0.5 1\nlight right 0.5 0 1 1\n");
  StartGrab({"-o", "right:brightness=0.5", "-o", "left:enabled=off"});
  ASSERT_TRUE(m_server.WaitForRecords(3, kBoundMs)) << m_grab.Stdout() << m_grab.Stderr();
  EXPECT_EQ(m_server.Records().back().Light("right"), (Rgb{64, 64, 64}));
  EXPECT_EQ(m_server.Records().back().Light("left"), (Rgb{0, 0, 0}));
  StopGrab();
}

TEST(GrabClientWithTheRealLibraryTest, ListNeedsNoServer) {
  CChildProcess grab;
  ASSERT_TRUE(grab.Start(TargetCommand(GRAB_BIN, {"-l", "-s", "127.0.0.1:1"}), {"TERM=dumb"}));
  ASSERT_TRUE(grab.WaitExit(kBoundMs));
  EXPECT_EQ(grab.ExitStatus(), 1);
  EXPECT_EQ(grab.Stdout().rfind("brightness ", 0), 0u) << grab.Stdout();
  int lines = 0;
  for (char c : grab.Stdout())
    lines += c == '\n';
  EXPECT_EQ(lines, 12) << grab.Stdout();
  EXPECT_NE(grab.Stdout().find("\nblackborder-frames "), std::string::npos) << grab.Stdout();
  EXPECT_EQ(grab.Stderr(), "");
}

// The one test that waits out the 10-second pause: the second attempt is the point.
TEST_F(GrabRunTest, AServerStartedDuringThePauseIsConnectedOnTheNextAttempt) {
  CreateReceiver("dm7025", SolidPicture(720, 576, 126, 128, 128));
  // Held for the pause, so that no test running beside this one is given it meanwhile.
  CReservedPort reserved;
  const int port = reserved.Port();
  ASSERT_GT(port, 0);
  std::vector<std::string> command = {"exec",   Root(), "--",
                                      GRAB_BIN, "-s",   "127.0.0.1:" + std::to_string(port)};
  ASSERT_TRUE(m_grab.Start(TargetCommand(SIM_RECEIVER_BIN, command), {"TERM=dumb"}));
  ASSERT_TRUE(m_grab.WaitForOutput("Waiting 10 seconds before trying again\n", kBoundMs));
  EXPECT_EQ(m_grab.Stderr().rfind("ERROR: ", 0), 0u);

  reserved.Release();
  StartServer("light all 0 0 1 1\n", port);
  ASSERT_TRUE(m_grab.WaitForOutput("Connected with halovanedeamon.\n", 12000 + kBoundMs));
  // The receiver is not one the grabber knows: the run ends at once, and cleanly.
  ASSERT_TRUE(m_grab.WaitExit(kBoundMs));
  EXPECT_EQ(m_grab.ExitStatus(), 0);
  const std::string& out = m_grab.Stdout();
  // Two attempts: the refused one and the one that found the server.
  EXPECT_NE(out.find("Connecting to halovaned\n"), out.rfind("Connecting to halovaned\n"));
  EXPECT_NE(out.find("Unknown STB .. quit.\n"), std::string::npos) << out;
}

struct SRefusedOption {
  std::string option;
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const SRefusedOption& c) {
  return out << c.option;
}

class RefusedOptionTest : public GrabRunTest, public testing::WithParamInterface<SRefusedOption> {};

TEST_P(RefusedOptionTest, EndsTheProgram) {
  CreateReceiver("dm800se", SolidPicture(720, 576, 126, 128, 128));
  StartServer("light left 0 0 0.5 1\nlight right 0.5 0 1 1\n");
  std::vector<std::string> command = {"exec", Root(),
                                      "--",   GRAB_BIN,
                                      "-s",   "127.0.0.1:" + std::to_string(m_server.Port()),
                                      "-o",   GetParam().option};
  // The connection stays open for the end of the process to release.
  ASSERT_TRUE(m_grab.Start(TargetCommand(SIM_RECEIVER_BIN, command),
                           {"TERM=dumb", "ASAN_OPTIONS=detect_leaks=0"}));
  ASSERT_TRUE(m_grab.WaitExit(kBoundMs));
  EXPECT_EQ(m_grab.ExitStatus(), 1);
  EXPECT_NE(m_grab.Stdout().find("Connected with halovanedeamon.\nError.\n"), std::string::npos);
  // The library's own text, unchanged, behind the error prefix.
  EXPECT_EQ(m_grab.Stderr().rfind("ERROR: " + GetParam().error, 0), 0u) << m_grab.Stderr();
  EXPECT_TRUE(m_server.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptionTest,
    testing::Values(
        SRefusedOption{"middle:brightness=1",
                       "light \"middle\" used in option \"middle:brightness=1\" doesn't exist"},
        SRefusedOption{"brightness=9",
                       "option brightness: value \"9\" is out of range, 0.0 to 4.0\n"},
        SRefusedOption{"nosuch=1", "unknown option \"nosuch\""},
        SRefusedOption{"left:blackborder=off",
                       "option blackborder is for all lights only, not for one light\n"}));

}  // namespace
