/*
 * Runs the simulator as a separate program and checks what it leaves behind. The tests call its
 * create, play, set and exec commands on a folder in a temporary directory, then read the exit
 * status, the printed key=value lines, the small proc files and the bytes of the file standing for
 * /dev/mem. Folders must be created first, because the other commands work on the picture and
 * registers that create wrote. The exec tests go one step further and run a capture program
 * against such a folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "receiver.h"

namespace {

// A status of -1 means no exit status has been filled in yet.
struct SRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Output is collected only after the wait, so it is complete. Failures to start or finish are
// non-fatal here, and callers check the status themselves.
SRun RunSim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  CChildProcess sim;
  SRun run;
  EXPECT_TRUE(sim.Start(TargetCommand(SIM_RECEIVER_BIN, args), env));
  EXPECT_TRUE(sim.WaitExit(60000));
  run.status = sim.ExitStatus();
  run.out = sim.Stdout();
  run.err = sim.Stderr();
  return run;
}

// Splits at the first '=', so a value may itself contain one. Lines without '=' are skipped, and a
// repeated key keeps its last value.
std::map<std::string, std::string> Values(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find('=') != std::string::npos)
      values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  return values;
}

// A physical address is used directly as the offset into the dev/mem file. The buffer starts as
// 0xEE so that bytes a short read didn't reach stand out instead of passing for zeros.
std::vector<uint8_t> ReadMemory(const std::string& root, uint32_t address, size_t length) {
  std::vector<uint8_t> bytes(length, 0xEE);
  const int fd = open((root + "/dev/mem").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, bytes.data(), length, static_cast<off_t>(address)),
            static_cast<ssize_t>(length));
  close(fd);
  return bytes;
}

// Base 0 lets the prefix decide, so "0x0fc00000" is read as hex and "576" as decimal. A missing
// key makes at() throw, which fails the test.
uint32_t Address(const std::map<std::string, std::string>& values, const char* key) {
  return static_cast<uint32_t>(std::stoul(values.at(key), nullptr, 0));
}

// NV12 frames of one flat colour each.
std::string FlatFrames(int width, int height, const std::vector<std::vector<uint8_t>>& colours) {
  std::string frames;
  for (const auto& c : colours) {
    // The cast comes before the multiplication, so the size is computed in size_t and not in int.
    frames.append(static_cast<size_t>(width) * height, static_cast<char>(c[0]));
    // Each step adds one pair for two columns. For a width of 720 and 288 chroma rows that is
    // 103680 pairs, or 207360 bytes.
    for (int i = 0; i < width * SPicture::ChromaRows(height) / 2; i++) {
      frames.push_back(static_cast<char>(c[1]));
      frames.push_back(static_cast<char>(c[2]));
    }
  }
  return frames;
}

// Root() lies inside the temporary directory, which leaves room beside it for frame files that are
// not part of the receiver.
class SimReceiverTest : public testing::Test {
 protected:
  std::string Root() const { return m_dir.File("rx"); }
  CTempDir m_dir;
};

TEST_F(SimReceiverTest, CreateWritesTheFolderAndASparseMemory) {
  const SRun run = RunSim({"create", Root(), "--model", "dm8000", "--chipset", "7400", "--pattern",
                           "solid:81,90,240", "--size", "720x576"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto values = Values(run.out);
  EXPECT_EQ(values.at("box_type"), "2");
  EXPECT_EQ(values.at("size"), "720x576");
  EXPECT_EQ(values.at("luma_base"), "0x0fc00000");  // the DMA buffer
  EXPECT_EQ(values.at("luma_stripe"), "576");
  EXPECT_EQ(values.at("chroma_stripe"), "288");

  EXPECT_EQ(ReadFile(Root() + "/proc/fb"), "0 bcmfb\n");
  EXPECT_EQ(ReadFile(Root() + "/proc/stb/info/model"), "dm8000\n");
  EXPECT_EQ(ReadFile(Root() + "/proc/stb/info/chipset"), "7400\n");
  EXPECT_NE(ReadFile(Root() + "/proc/cpuinfo"), "");
  // The size files hold hex without a prefix: 720 is 2d0 and 576 is 240.
  EXPECT_EQ(ReadFile(Root() + "/proc/stb/vmpeg/0/xres"), "2d0\n");
  EXPECT_EQ(ReadFile(Root() + "/proc/stb/vmpeg/0/yres"), "240\n");

  struct stat mem;
  ASSERT_EQ(stat((Root() + "/dev/mem").c_str(), &mem), 0);
  // The file has to reach the end of the page at 0x10C02000, and 0x10C02000 + 4096 is 0x10C03000.
  EXPECT_GE(mem.st_size, 0x10C03000);
  // st_blocks counts units of 512 bytes. The file is over 268 MiB long but may occupy less than 4
  // MiB on disk, which holds only if the unused ranges are left as holes.
  EXPECT_LT(static_cast<int64_t>(mem.st_blocks) * 512, 4 << 20);

  const std::vector<uint8_t> reg = ReadMemory(Root(), kRegisterBlock, 100);
  // Registers are little-endian: 720 is 0x2D0, so offset 0x14 holds 0xD0 and 0x15 holds 0x02.
  EXPECT_EQ(reg[0x14] | reg[0x15] << 8, 720);
  EXPECT_EQ(static_cast<uint32_t>(reg[0x1C] | reg[0x1D] << 8 | reg[0x1E] << 16 | reg[0x1F] << 24),
            Address(values, "luma_base"));
  EXPECT_EQ(static_cast<uint32_t>(reg[0x20] | reg[0x21] << 8 | reg[0x22] << 16 | reg[0x23] << 24),
            Address(values, "chroma_base"));
  // The stripe height sits in the upper 12 bits of the 16-bit value. 576 is stored as 576 << 4 =
  // 9216, and the shift back removes the low four bits.
  EXPECT_EQ((reg[0x27] | reg[0x28] << 8) >> 4, 576);
  EXPECT_EQ((reg[0x2B] | reg[0x2C] << 8) >> 4, 288);

  // The last stripe is 80 columns wide: its other 48 hold black.
  const uint32_t lastStripe = Address(values, "luma_base") + 5 * 576 * 128;
  // Luma is stored as stripes 128 bytes wide, one whole stripe after another. Five stripes of 576
  // rows take 368640 bytes and cover columns 0 to 639, so this read is the top row of columns 640
  // to 767.
  const std::vector<uint8_t> luma = ReadMemory(Root(), lastStripe, 128);
  EXPECT_EQ(luma[0], 81);
  EXPECT_EQ(luma[79], 81);
  EXPECT_EQ(luma[80], kPadLuma);
  // Chroma bytes alternate between the second and third number of solid:81,90,240.
  const std::vector<uint8_t> chroma = ReadMemory(Root(), Address(values, "chroma_base"), 4);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{90, 240, 90, 240}));
}

// The message is only a fragment that stderr must contain, so the wording around it can change
// freely.
struct BadCreate {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadCreate& c) {
  return out << c.name;
}

// Joins the temporary folder of the base fixture with a table parameter.
class SimCreateRefusesTest : public SimReceiverTest,
                             public testing::WithParamInterface<BadCreate> {};

TEST_P(SimCreateRefusesTest, SaysWhy) {
  std::vector<std::string> args = {"create", Root()};
  // The table is built before any temporary directory exists, so FRAME stands in for the path and
  // is replaced here.
  for (const std::string& a : GetParam().args)
    args.push_back(a == "FRAME" ? m_dir.File("short.nv12") : a);
  // A 720x576 NV12 frame needs 414720 + 207360 = 622080 bytes, so 1000 bytes can't fill one. The
  // file is written for every case, though only those with FRAME use it.
  WriteFile(m_dir.File("short.nv12"), std::string(1000, '\x10'));
  const SRun run = RunSim(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// TooLargeForTheDmaBuffer goes well past the limit: the luma of 3840x2160 alone is 8294400 bytes,
// against 4194304 in 4 MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCreateRefusesTest,
    testing::Values(
        BadCreate{"NoSize", {"--pattern", "bars"}, "--size WxH"},
        BadCreate{"OddWidth", {"--pattern", "bars", "--size", "721x576"}, "even width"},
        BadCreate{"TooTall", {"--pattern", "bars", "--size", "720x5000"}, "height of 1 to"},
        BadCreate{
            "UnknownPattern", {"--pattern", "plaid", "--size", "720x576"}, "unknown pattern plaid"},
        BadCreate{"PatternAndFrame",
                  {"--pattern", "bars", "--frame", "FRAME", "--size", "720x576"},
                  "one of --pattern and --frame"},
        BadCreate{"ShortFrame", {"--frame", "FRAME", "--size", "720x576"}, "can't read a 720x576"},
        BadCreate{"TooLargeForTheDmaBuffer",
                  {"--model", "dm8000", "--pattern", "bars", "--size", "3840x2160"},
                  "4 MiB DMA buffer"},
        BadCreate{"UnknownOption", {"--colour", "red"}, "unknown option --colour"}),
    [](const testing::TestParamInfo<BadCreate>& info) { return info.param.name; });

TEST_F(SimReceiverTest, ExecRunsTheRealCaptureAgainstTheFolder) {
  ASSERT_EQ(RunSim({"create", Root(), "--pattern", "bars", "--size", "720x576"}).status, 0);
  // The option is passed in to show later that exec adds to an existing ASAN_OPTIONS value and
  // doesn't replace it.
  const SRun run =
      RunSim({"exec", Root(), "--", CAPTURE_PROBE_BIN}, {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // No --model was given to create, so this also fixes the default: a box detected as Brcm7405.
  EXPECT_NE(run.out.find("\n- Detected STB: Brcm7405\n"), std::string::npos) << run.out;
  // White, yellow, cyan, green, magenta, red, blue, black.
  EXPECT_NE(run.out.find("frame=0 result=0 size=720x72 235/128/128 210/16/146 170/166/16 "
                         "145/54/34 106/202/222 81/90/240 41/240/110 16/128/128\n"),
            std::string::npos)
      << run.out;
  // The environment is checked only when the target runs directly, not through an emulator.
  if (EmulatorPrefix().empty()) {
    // A sanitized program starts with the library ahead of its runtime; options given
    // before are kept.
    EXPECT_NE(run.out.find("asan_options=detect_leaks=0:verify_asan_link_order=0\n"),
              std::string::npos)
        << run.out;
  }
}

TEST_F(SimReceiverTest, ExecWithoutAFolderRefuses) {
  const SRun run = RunSim({"exec", m_dir.File("none"), "--", CAPTURE_PROBE_BIN});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no receiver folder"), std::string::npos) << run.err;
}

TEST_F(SimReceiverTest, SetPokesRegistersAndSizeFiles) {
  ASSERT_EQ(RunSim({"create", Root(), "--pattern", "bars", "--size", "720x576"}).status, 0);
  // Covers the accepted forms in one call: decimal, hex with 0x, and a size file whose text is
  // written as given, even "zz", which is no number.
  const SRun run =
      RunSim({"set", Root(), "--register", "width=704", "--register", "luma_stripe=1000",
              "--register", "chroma_base=0x12345678", "--register", "xres=zz"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> reg = ReadMemory(Root(), kRegisterBlock, 100);
  EXPECT_EQ(reg[0x14] | reg[0x15] << 8, 704);
  // 1000 << 4 is 16000, or 0x3E80, so the bytes are 0x80 and 0x3E.
  EXPECT_EQ(reg[0x27] | reg[0x28] << 8, 1000 << 4);
  EXPECT_EQ(static_cast<uint32_t>(reg[0x20] | reg[0x21] << 8 | reg[0x22] << 16 | reg[0x23] << 24),
            0x12345678u);
  EXPECT_EQ(ReadFile(Root() + "/proc/stb/vmpeg/0/xres"), "zz\n");

  // The first two break the field widths: 16 bits hold at most 65535, and the 12-bit stripe height
  // at most 4095, so 4096 is the first value refused. The others are an unknown name, a negative
  // number and a missing value.
  for (const char* bad : {"width=70000", "luma_stripe=4096", "color=1", "width=-1", "width"}) {
    const SRun refused = RunSim({"set", Root(), "--register", bad});
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_NE(refused.err, "") << bad;
  }
}

TEST_F(SimReceiverTest, PlayWritesEachFrameIntoTheSameMemory) {
  const SRun created =
      RunSim({"create", Root(), "--model", "dm8000", "--pattern", "bars", "--size", "720x576"});
  ASSERT_EQ(created.status, 0) << created.err;
  const auto values = Values(created.out);
  WriteFile(m_dir.File("three.nv12"),
            FlatFrames(720, 576, {{50, 100, 200}, {100, 110, 190}, {150, 120, 180}}));

  // Samples one luma byte and one chroma pair away from the start of each plane. Both offsets fall
  // within the first stripe, and 6000 is even, so the pair is read in the right order.
  auto showing = [&]() {
    return std::vector<uint8_t>{ReadMemory(Root(), Address(values, "luma_base") + 5000, 1)[0],
                                ReadMemory(Root(), Address(values, "chroma_base") + 6000, 2)[0],
                                ReadMemory(Root(), Address(values, "chroma_base") + 6000, 2)[1]};
  };
  SRun run = RunSim({"play", Root(), m_dir.File("three.nv12"), "--fps", "100"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "played 3 frames\n");
  // The last frame stays in memory after play exits, which is what makes it readable here.
  EXPECT_EQ(showing(), (std::vector<uint8_t>{150, 120, 180}));

  // Five frames from a file of three run 1, 2, 3, 1, 2, so the second colour is left showing.
  run =
      RunSim({"play", Root(), m_dir.File("three.nv12"), "--fps", "100", "--loop", "--frames", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(showing(), (std::vector<uint8_t>{100, 110, 190}));

  // No size is given: play takes it from the folder, so a pattern fits the picture that create
  // laid out.
  run = RunSim({"play", Root(), "--pattern", "solid:60,70,80", "--frames", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(showing(), (std::vector<uint8_t>{60, 70, 80}));
}

// Covers a file too short for one frame, a missing file, a rate of zero, and registers that
// disagree with the size files.
TEST_F(SimReceiverTest, PlayRefusesWhatItCannotPlay) {
  ASSERT_EQ(RunSim({"create", Root(), "--pattern", "bars", "--size", "720x576"}).status, 0);
  WriteFile(m_dir.File("short.nv12"), std::string(100, 'x'));
  EXPECT_EQ(RunSim({"play", Root(), m_dir.File("short.nv12")}).status, 1);
  EXPECT_EQ(RunSim({"play", Root(), m_dir.File("missing.nv12")}).status, 1);
  EXPECT_EQ(RunSim({"play", Root(), "--pattern", "moving", "--fps", "0"}).status, 1);
  // The registers no longer describe the picture the size files give.
  ASSERT_EQ(RunSim({"set", Root(), "--register", "width=704"}).status, 0);
  // Width is now 704 in the registers but still 720 in xres, so play must refuse instead of
  // choosing one of them.
  const SRun run = RunSim({"play", Root(), "--pattern", "moving", "--frames", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("do not describe one picture"), std::string::npos) << run.err;
}

TEST_F(SimReceiverTest, APlayingPictureChangesUnderARunningCapture) {
  const SRun created = RunSim({"create", Root(), "--pattern", "moving", "--size", "720x576"});
  ASSERT_EQ(created.status, 0) << created.err;
  const uint32_t luma = Address(Values(created.out), "luma_base");
  // Read before play starts; taken later, it might already belong to a played frame and the wait
  // below would compare against the wrong picture.
  const uint8_t first = ReadMemory(Root(), luma, 1)[0];
  CChildProcess play;
  // 1000 frames at 25 a second last about 40 seconds, which leaves time for the captures to finish
  // while the picture still moves.
  ASSERT_TRUE(play.Start(TargetCommand(SIM_RECEIVER_BIN, {"play", Root(), "--pattern", "moving",
                                                          "--fps", "25", "--frames", "1000"})));
  // Playing has begun once the picture has moved on from the one create wrote.
  for (int i = 0; i < 200 && ReadMemory(Root(), luma, 1)[0] == first; i++)
    usleep(50000);
  // The loop also ends after 200 waits of 50 ms, about 10 seconds, so this tells a started player
  // from a timeout.
  ASSERT_NE(ReadMemory(Root(), luma, 1)[0], first);

  const SRun run = RunSim({"exec", Root(), "--", CAPTURE_PROBE_BIN, "6", "150"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> seen;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 6, "frame=") == 0) {
      EXPECT_NE(line.find("result=0 size=720x72"), std::string::npos) << line;
      // The frame number is cut off first. With it, each line would be unique and the set would
      // prove nothing about the picture.
      seen.insert(line.substr(line.find("size=")));
    }
  // Two different results are enough to show that captures saw the picture change; asking for six
  // would depend on timing.
  EXPECT_GE(seen.size(), 2u) << run.out;
  // Confirms that the player was still going after the last capture, so the captures really
  // overlapped with it.
  EXPECT_TRUE(play.Running());
}

// Asking for help succeeds with the text on stdout, while no command at all or an unknown one
// exits with 1.
TEST_F(SimReceiverTest, HelpNamesEveryCommand) {
  const SRun run = RunSim({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* word : {"create ROOT", "play ROOT", "set ROOT", "exec ROOT", "moving"})
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  EXPECT_EQ(RunSim({}).status, 1);
  EXPECT_EQ(RunSim({"paint", Root()}).status, 1);
}

}  // namespace
