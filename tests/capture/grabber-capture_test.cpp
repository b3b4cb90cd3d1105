#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "receiver.h"
#include "test_grabber.h"

// Refusing to allocate a plane is part of what is tested: the sanitizer's allocator
// returns null as the target's would, instead of ending the test.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// A picture whose every byte differs from its neighbours, so a wrong row or column shows.
SPicture NoisePicture(int width, int height, uint32_t seed) {
  SPicture picture;
  std::string error;
  EXPECT_TRUE(NewPicture(width, height, picture, error)) << error;
  uint32_t state = seed;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state);
  };
  for (uint8_t& b : picture.luma)
    b = next();
  for (uint8_t& b : picture.chroma)
    b = next();
  return picture;
}

std::string Nv12(const SPicture& picture) {
  std::string bytes(picture.luma.begin(), picture.luma.end());
  bytes.append(picture.chroma.begin(), picture.chroma.end());
  return bytes;
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// What the capture printed, without the sanitizer runtime's note on a refused
// allocation (a note of the test's runtime, not of the capture).
std::string WithoutAllocatorNotes(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find("AddressSanitizer failed to allocate") == std::string::npos)
      kept += line + "\n";
  if (!text.empty() && text.back() != '\n' && !kept.empty())
    kept.pop_back();
  return kept;
}

// Mappings of the folder's dev/mem that this process holds.
int MemMappings(const std::string& root) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    count += line.find(root + "/dev/mem") != std::string::npos;
  return count;
}

class CaptureTest : public testing::Test {
 protected:
  CaptureTest() : m_root(m_dir.File("rx")), m_redirect(m_root), m_grabber(nullptr, m_stop, true) {}

  ~CaptureTest() override {
    testing::internal::CaptureStdout();
    m_grabber.grabber_destroy();
    testing::internal::GetCapturedStdout();
  }

  // Runs the tool; its standard output as key=value pairs.
  std::map<std::string, std::string> Sim(const std::string& command,
                                         std::vector<std::string> args) {
    args.insert(args.begin(), {command, m_root});
    CChildProcess sim;
    EXPECT_TRUE(sim.Start(TargetCommand(SIM_RECEIVER_BIN, args)));
    EXPECT_TRUE(sim.WaitExit(30000));
    EXPECT_EQ(sim.ExitStatus(), 0) << sim.Stderr();
    std::map<std::string, std::string> values;
    std::istringstream lines(sim.Stdout());
    for (std::string line; std::getline(lines, line);)
      if (line.find('=') != std::string::npos)
        values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return values;
  }

  // Writes the picture into a fresh receiver of that model and reads its layout back.
  void CreateReceiver(const std::string& model, const SPicture& picture,
                      const std::vector<std::string>& more = {}) {
    WriteFile(m_dir.File("frame.nv12"), Nv12(picture));
    std::vector<std::string> args = {
        "--model", model,
        "--frame", m_dir.File("frame.nv12"),
        "--size",  std::to_string(picture.width) + "x" + std::to_string(picture.height)};
    args.insert(args.end(), more.begin(), more.end());
    m_layoutText = Sim("create", args);
    m_layout.width = picture.width;
    m_layout.lumaBase = std::stoul(m_layoutText["luma_base"], nullptr, 0);
    m_layout.chromaBase = std::stoul(m_layoutText["chroma_base"], nullptr, 0);
    m_layout.lumaStripe = std::stoi(m_layoutText["luma_stripe"]);
    m_layout.chromaStripe = std::stoi(m_layoutText["chroma_stripe"]);
  }

  void Set(const std::vector<std::string>& registers) {
    std::vector<std::string> args;
    for (const std::string& r : registers)
      args.insert(args.end(), {"--register", r});
    Sim("set", args);
  }

  // detectBox and grabber_initialize, which must both succeed.
  void Start() {
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_grabber.detectBox(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(m_grabber.grabber_initialize(), 0);
  }

  // One capture, with what it printed on either stream.
  int Capture() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = m_grabber.grabber_begin(&m_width, &m_height);
    m_printed = WithoutAllocatorNotes(testing::internal::GetCapturedStdout() +
                                      testing::internal::GetCapturedStderr());
    return result;
  }

  // Destination row j of each pass takes stripe row j*k; rows past the picture hold the
  // padding of the receiver's stripes.
  void ExpectPlanesHold(const SPicture& picture, int k) {
    const int w = picture.width;
    const int lumaRows = (m_layout.lumaStripe + k - 1) / k;
    const int chromaRows = std::min((m_layout.chromaStripe + k - 1) / k, lumaRows);
    int wrong = 0;
    for (int j = 0; j < lumaRows; j++)
      for (int x = 0; x < w; x++) {
        const int row = j * k;
        const uint8_t want = row < picture.height ? picture.luma[row * w + x] : kPadLuma;
        wrong += m_grabber.m_luma.data[j * w + x] != want;
      }
    EXPECT_EQ(wrong, 0) << "luma bytes differ";
    wrong = 0;
    for (int j = 0; j < chromaRows; j++)
      for (int x = 0; x < w; x++) {
        const int row = j * k;
        const uint8_t want =
            row < SPicture::ChromaRows(picture.height) ? picture.chroma[row * w + x] : kPadChroma;
        wrong += m_grabber.m_chroma.data[j * w + x] != want;
      }
    EXPECT_EQ(wrong, 0) << "chroma bytes differ";
  }

  CTempDir m_dir;
  std::string m_root;
  CReceiverRoot m_redirect;
  volatile bool m_stop = false;
  CTestGrabber m_grabber;
  std::map<std::string, std::string> m_layoutText;
  SLayout m_layout;
  unsigned int m_width = 7777;
  unsigned int m_height = 7777;
  std::string m_printed;
};

struct PictureCase {
  const char* name;
  int width;
  int height;
  const char* model;
  int type;
  int scale;
  int timeshift;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c) {
  return out << c.name;
}

class CapturePictureTest : public CaptureTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(CapturePictureTest, CopiesEveryKthRowOfTheStripes) {
  const PictureCase& c = GetParam();
  const SPicture picture = NoisePicture(c.width, c.height, 0x9E3779B9u + c.width + c.type);
  CreateReceiver(c.model, picture);
  ASSERT_EQ(m_layoutText["box_type"], std::to_string(c.type));
  Start();
  EXPECT_EQ(m_grabber.m_stbType, c.type);
  EXPECT_EQ(MemMappings(m_root), c.type == 2 ? 1 : 0);

  ASSERT_EQ(Capture(), 0);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(m_width, static_cast<unsigned>(c.width));
  EXPECT_EQ(m_height, static_cast<unsigned>(c.height / c.scale));
  EXPECT_EQ(m_grabber.m_xres, c.width);
  EXPECT_EQ(m_grabber.m_yres, c.height);
  EXPECT_EQ(m_grabber.m_scale, c.scale);
  EXPECT_EQ(m_grabber.m_timeshift, c.timeshift);
  EXPECT_EQ(m_grabber.m_luma.width, c.width);
  EXPECT_EQ(m_grabber.m_luma.stride, c.width);
  EXPECT_EQ(m_grabber.m_luma.height, c.height);
  EXPECT_EQ(m_grabber.m_chroma.width, c.width);
  EXPECT_EQ(m_grabber.m_chroma.height, (c.height + 1) / 2);
  ExpectPlanesHold(picture, c.scale);
  // The register block and the picture window are gone; the DMA buffer stays.
  EXPECT_EQ(MemMappings(m_root), c.type == 2 ? 1 : 0);

  // A frame of the same size reuses the planes.
  uint8_t* luma = m_grabber.m_luma.data;
  ASSERT_EQ(Capture(), 0);
  EXPECT_EQ(m_grabber.m_luma.data, luma);
  ExpectPlanesHold(picture, c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CapturePictureTest,
    testing::Values(PictureCase{"Sd576Brcm7401", 720, 576, "dm800", 1, 8, 115},
                    PictureCase{"Sd576Brcm7400", 720, 576, "dm8000", 2, 8, 115},
                    PictureCase{"Sd576Brcm7405", 720, 576, "dm800se", 3, 8, 115},
                    PictureCase{"Hd720Brcm7401", 1280, 720, "dm800", 1, 16, 125},
                    PictureCase{"Hd720Brcm7400", 1280, 720, "dm8000", 2, 16, 125},
                    PictureCase{"Hd720Brcm7405", 1280, 720, "dm500hd", 3, 16, 125},
                    PictureCase{"Hd1080Brcm7401", 1920, 1080, "dm800", 1, 32, 135},
                    PictureCase{"Hd1080Brcm7400", 1920, 1080, "dm8000", 2, 32, 135},
                    PictureCase{"Hd1080Brcm7405", 1920, 1080, "dm7020hd", 3, 32, 135},
                    PictureCase{"Small390", 352, 390, "dm800se", 3, 4, 100},
                    PictureCase{"Small391", 352, 391, "dm800se", 3, 8, 115},
                    PictureCase{"Sd600", 720, 600, "dm800se", 3, 8, 115},
                    PictureCase{"Sd601", 720, 601, "dm800se", 3, 16, 125},
                    PictureCase{"Hd1000", 1280, 1000, "dm800se", 3, 16, 125},
                    PictureCase{"Hd1001", 1280, 1001, "dm800se", 3, 32, 135},
                    // Widths far from a multiple of 128: the walk reads further than
                    // the chroma plane's nominal end.
                    PictureCase{"Narrow400x576", 400, 576, "dm800se", 3, 8, 115},
                    PictureCase{"Narrow544x720", 544, 720, "dm800", 1, 16, 125},
                    PictureCase{"Narrow642x720", 642, 720, "dm500hd", 3, 16, 125},
                    PictureCase{"Narrow130x390", 130, 390, "dm800", 1, 4, 100}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

TEST_F(CaptureTest, SizeChangeReallocatesThePlanes) {
  const SPicture sd = NoisePicture(720, 576, 1);
  CreateReceiver("dm800se", sd);
  Start();
  ASSERT_EQ(Capture(), 0);

  const SPicture hd = NoisePicture(1920, 1080, 2);
  CreateReceiver("dm800se", hd);
  ASSERT_EQ(Capture(), 0);
  EXPECT_EQ(m_width, 1920u);
  EXPECT_EQ(m_height, 33u);
  EXPECT_EQ(m_grabber.m_luma.height, 1080);
  EXPECT_EQ(m_grabber.m_chroma.height, 540);
  ExpectPlanesHold(hd, 32);
}

TEST_F(CaptureTest, SizeChangeTakesEffectEvenWhenTheFrameThenFails) {
  CreateReceiver("dm800se", NoisePicture(720, 576, 3));
  Start();
  ASSERT_EQ(Capture(), 0);
  // The size files say 1920x1080 but the registers still describe 720 bytes a row.
  Set({"xres=780", "yres=438"});
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_width, 720u);
  EXPECT_EQ(m_height, 72u);
  EXPECT_EQ(m_grabber.m_scale, 32);
  EXPECT_EQ(m_grabber.m_timeshift, 135);
  EXPECT_EQ(m_grabber.m_xres, 1920);
  EXPECT_EQ(m_grabber.m_yres, 1080);
  EXPECT_EQ(m_grabber.m_luma.width, 1920);
  EXPECT_EQ(m_grabber.m_luma.height, 1080);
  EXPECT_NE(m_grabber.m_luma.data, nullptr);
  EXPECT_EQ(m_grabber.m_chroma.height, 540);
}

TEST_F(CaptureTest, LowBitsOfTheBasesAreIgnored) {
  const SPicture picture = NoisePicture(720, 576, 4);
  CreateReceiver("dm800", picture);
  Set({"luma_base=" + Hex(m_layout.lumaBase | 0x7F),
       "chroma_base=" + Hex(m_layout.chromaBase | 0xFF)});
  Start();
  ASSERT_EQ(Capture(), 0);
  ExpectPlanesHold(picture, 8);
}

TEST_F(CaptureTest, RunningOffsetsGoOnAcrossStripes) {
  // A chroma stripe height that isn't a multiple of k: every pass reads ceil(360 / 16) =
  // 23 rows, so each stripe's walk starts 23 * 16 rows after the last one's start, not
  // at the next stripe.
  const SPicture picture = NoisePicture(1280, 720, 5);
  CreateReceiver("dm800se", picture);
  Set({"chroma_stripe=360"});
  Start();
  ASSERT_EQ(Capture(), 0);

  const int k = 16, perPass = 23, stored = m_layout.chromaStripe;  // 384 rows in memory
  int wrong = 0;
  for (int s = 0; s < 10; s++)
    for (int j = 0; j < perPass; j++)
      for (int i = 0; i < 128; i++) {
        const int offset = (s * perPass + j) * k;  // in stripe rows from the plane start
        const int stripe = offset / stored, row = offset % stored;
        const uint8_t want = row < 360 ? picture.chroma[row * 1280 + stripe * 128 + i] : kPadChroma;
        wrong += m_grabber.m_chroma.data[j * 1280 + s * 128 + i] != want;
      }
  EXPECT_EQ(wrong, 0);
}

struct FailCase {
  const char* name;
  // The register and size-file values to set, given the layout the receiver was created
  // with (720x576: luma stripe 576 rows, chroma stripe 288).
  std::vector<std::string> (*registers)(const SLayout& created);
};

std::ostream& operator<<(std::ostream& out, const FailCase& c) {
  return out << c.name;
}

class CaptureCheckTest : public CaptureTest, public testing::WithParamInterface<FailCase> {};

TEST_P(CaptureCheckTest, GivesNoPictureAndLeavesNothingMapped) {
  CreateReceiver("dm800se", NoisePicture(720, 576, 6));
  Set(GetParam().registers(m_layout));
  Start();

  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(m_width, 7777u);
  EXPECT_EQ(m_height, 7777u);
  EXPECT_EQ(MemMappings(m_root), 0);
}

using Values = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Checks, CaptureCheckTest,
    testing::Values(
        FailCase{"LumaBaseZero", [](const SLayout&) { return Values{"luma_base=0"}; }},
        FailCase{"LumaBaseOnlyLowBits", [](const SLayout&) { return Values{"luma_base=0xff"}; }},
        FailCase{"ChromaBaseZero", [](const SLayout&) { return Values{"chroma_base=0"}; }},
        FailCase{"LumaBaseEqualsChromaBase",
                 [](const SLayout& l) { return Values{"luma_base=" + Hex(l.chromaBase)}; }},
        FailCase{"LumaBaseAboveChromaBase",
                 [](const SLayout& l) { return Values{"luma_base=" + Hex(l.chromaBase + 4096)}; }},
        FailCase{"WidthDiffers", [](const SLayout&) { return Values{"width=704"}; }},
        FailCase{"LumaStripeBelowHeight", [](const SLayout&) { return Values{"luma_stripe=575"}; }},
        FailCase{"LumaBaseOffAPage",
                 [](const SLayout& l) { return Values{"luma_base=" + Hex(l.lumaBase + 0x100)}; }},
        FailCase{"HeightUnreadable", [](const SLayout&) { return Values{"yres=zz"}; }},
        FailCase{"WidthZero", [](const SLayout&) { return Values{"xres=0"}; }},
        // The window would be far longer than any picture needs (2 GiB, and past the
        // end of memory).
        FailCase{"ChromaBaseFarAway",
                 [](const SLayout&) { return Values{"chroma_base=0x7fffff00"}; }},
        // Only the chroma reads would go beyond 16 MiB.
        FailCase{
            "ChromaWalkBeyondTheLongestWindow",
            [](const SLayout& l) { return Values{"chroma_base=" + Hex(l.lumaBase + 0xFD0000)}; }},
        // Beyond the memory of the receiver (and of the simulated one).
        FailCase{"LumaBasePastTheMemoryEnd",
                 [](const SLayout& l) {
                   return Values{"luma_base=0x20000000",
                                 "chroma_base=" + Hex(0x20000000 + l.chromaBase - l.lumaBase)};
                 }},
        FailCase{"WindowReachingTheRegisters",
                 [](const SLayout& l) {
                   return Values{"luma_base=0xffc0000",
                                 "chroma_base=" + Hex(0xFFC0000 + l.chromaBase - l.lumaBase)};
                 }},
        // So short that the chroma rows sampling reads are never copied.
        FailCase{"ChromaStripeFarShorterThanTheLuma",
                 [](const SLayout&) { return Values{"chroma_stripe=8"}; }},
        // The walk would write more rows than a plane holds: at 100 rows (k = 4) a pass
        // writes 144 luma rows into a plane of 100.
        FailCase{"LumaRowsBeyondPlane", [](const SLayout&) { return Values{"yres=64"}; }},
        // At 150 rows 144 luma rows fit, but 144 chroma rows don't fit a plane of 75.
        FailCase{"ChromaRowsBeyondPlane",
                 [](const SLayout&) {
                   return Values{"yres=96", "chroma_stripe=576"};
                 }}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST_F(CaptureTest, ChromaRowsCopiedMustCoverTheRowsSampled) {
  // 72 luma rows are sampled at 576 rows, and chroma rows 0 to 35 with them: a pass
  // copies ceil(stripe / 8) chroma rows.
  CreateReceiver("dm800se", NoisePicture(720, 576, 15));
  Start();
  Set({"chroma_stripe=280"});
  EXPECT_EQ(Capture(), 1);
  Set({"chroma_stripe=281"});
  EXPECT_EQ(Capture(), 0);
}

TEST_F(CaptureTest, EveryWidthFrom16To1920ShowsItsPicture) {
  // Memory for the largest picture; each case only points the registers at its layout.
  CreateReceiver("dm800se", NoisePicture(1920, 1080, 16));
  Start();
  const CReceiver receiver(m_root);
  std::string error, refused;
  for (int height : {390, 576, 720, 1080}) {
    for (int width = 16; width <= 1920; width++) {
      ASSERT_TRUE(receiver.Describe(PlanLayout(width, height, false), height, error)) << error;
      if (m_grabber.grabber_begin(&m_width, &m_height) != 0 ||
          m_width != static_cast<unsigned>(width))
        refused += " " + std::to_string(width) + "x" + std::to_string(height);
    }
  }
  EXPECT_EQ(refused, "");
}

// A size file is read as scanf's "%x" reads it on the receiver, where an unsigned long
// has 32 bits.
TEST(SizeFile, IsReadAsAHexadecimalNumber) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"2d0\n", 720},
               {"2D0", 720},
               {" \t\n\v\f\r2d0", 720},
               {"+2d0", 720},
               {"0x2d0", 720},
               {"0X2d0\n", 720},
               {"2d0 junk", 720},
               {"438abc", 0x438abc},
               {"-2d0", -720},
               {"-0x10", -16},
               {"0x", 0},
               {"0xg", 0},
               {"00x5", 0},
               {"7fffffff", 0x7fffffff},
               {"ffffffff", -1},
               {"-ffffffff", 1},
               {"123456789", -1},
               {"-fffffffff", -1},
               {"x", -1},
               {"", -1},
               {" \n", -1},
               {"+", -1},
               {"- 5", -1},
               {"zz", -1}};
  CTempDir dir;
  volatile bool stop = false;
  CTestGrabber grabber(nullptr, stop, true);
  for (const auto& c : cases) {
    WriteFile(dir.File("size"), c.text);
    EXPECT_EQ(grabber.hexFromFile(dir.File("size").c_str()), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(grabber.hexFromFile(dir.File("none").c_str()), -1);
}

TEST_F(CaptureTest, MissingSizeFileGivesMinusOneAndNoPicture) {
  CreateReceiver("dm800se", NoisePicture(720, 576, 7));
  unlink((m_root + "/proc/stb/vmpeg/0/xres").c_str());
  Start();
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(m_grabber.m_xres, -1);
  EXPECT_EQ(m_grabber.m_yres, 576);
}

TEST_F(CaptureTest, DmaBufferBoundsHold) {
  // Box type 2: the chroma plane would lie beyond the 4 MiB buffer.
  CreateReceiver("dm8000", NoisePicture(720, 576, 8));
  Set({"chroma_base=" + Hex(m_layout.lumaBase + 0x3F0000)});
  Start();
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(MemMappings(m_root), 1);  // the DMA buffer alone
}

TEST_F(CaptureTest, Brcm7335GivesNoPicture) {
  CreateReceiver("dm800", NoisePicture(720, 576, 9), {"--cpuinfo", "cpu model : Brcm4380 V4.4"});
  Start();
  EXPECT_EQ(m_grabber.m_stbType, 4);
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(m_grabber.m_scale, 8);
  EXPECT_EQ(MemMappings(m_root), 0);
}

TEST_F(CaptureTest, PlaneTooLargeToAllocateGivesNoPicture) {
  CreateReceiver("dm800se", NoisePicture(720, 576, 10));
  Start();
  ASSERT_EQ(Capture(), 0);
  // 0x7fffffff by 720 bytes can't be allocated on any system this runs on.
  Set({"yres=7fffffff"});
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
  EXPECT_EQ(m_grabber.m_luma.data, nullptr);
  EXPECT_EQ(m_width, 720u);
  // Once the size is sane again the planes come back.
  Set({"yres=240"});
  EXPECT_EQ(Capture(), 0);
  EXPECT_NE(m_grabber.m_luma.data, nullptr);
}

TEST_F(CaptureTest, WithoutDevMemEveryCaptureFails) {
  CreateReceiver("dm800se", NoisePicture(720, 576, 11));
  unlink((m_root + "/dev/mem").c_str());
  testing::internal::CaptureStdout();
  m_grabber.detectBox();
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(m_grabber.grabber_initialize(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open /dev/mem \n");
  EXPECT_LT(mem_fd, 0);
  EXPECT_EQ(Capture(), 1);
  EXPECT_EQ(m_printed, "");
}

TEST_F(CaptureTest, UnmappableDmaBufferIsReported) {
  CreateReceiver("dm8000", NoisePicture(720, 576, 12));
  // Opens like the real thing but can't be mapped.
  const std::string mem = m_root + "/dev/mem";
  unlink(mem.c_str());
  ASSERT_EQ(mkfifo(mem.c_str(), 0644), 0);
  testing::internal::CaptureStdout();
  m_grabber.detectBox();
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(m_grabber.grabber_initialize(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mainmemory: <Memmapping failed> DMA buffer\n");
  EXPECT_GE(mem_fd, 0);
  EXPECT_EQ(mem_spare, nullptr);
  EXPECT_EQ(Capture(), 1);
}

TEST_F(CaptureTest, DestroyTwiceReleasesOnce) {
  CreateReceiver("dm8000", NoisePicture(720, 576, 13));
  Start();
  ASSERT_EQ(Capture(), 0);
  ASSERT_NE(mem_spare, nullptr);

  for (int i = 0; i < 2; i++) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_grabber.grabber_destroy(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n- Destroy grabber and clean memory...\n");
    EXPECT_EQ(mem_fd, -1);
    EXPECT_EQ(mem_spare, nullptr);
    EXPECT_EQ(MemMappings(m_root), 0);
    for (const _Bitmap* b : {&m_grabber.m_luma, &m_grabber.m_chroma}) {
      EXPECT_EQ(b->data, nullptr);
      EXPECT_EQ(b->stride, -1);
      EXPECT_EQ(b->width, 720);
    }
    EXPECT_EQ(m_grabber.m_luma.height, 576);
    EXPECT_EQ(m_grabber.m_chroma.height, 288);
  }
}

}  // namespace
