// Films in black bars through the whole road: ffmpeg makes the 1920x1080 picture, the
// simulated receiver shows it, the real grab client samples it and the real light server
// records the lights, with the library's black-border detection on and off.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"

namespace {

using Rgb = std::array<int, 3>;

const int kBoundMs = 60000;  // the cross build runs all of it under an emulator
const int kFrames = 50;      // blackborder-frames by default
const Rgb kBlack = {0, 0, 0};

// The shipped layout, a light in the middle that shows the film's own colour and one
// below the top lights' rows that shows the colour of the film's top band.
const char* kLights =
    "layout top=16 right=9 bottom=16 left=9 depth=0.15,0.1\n"
    "light middle 0.4 0.4 0.6 0.6\n"
    "light upper 0.4 0.15 0.6 0.2\n";

struct SFilmCase {
  const char* name;
  const char* colour;
  const char* filter;  // ffmpeg's: the film inside its bars
  bool detection;
  // What the lights of each edge show, top, right, bottom, left: 'f' the film's colour,
  // 'u' the colour of its top band, 'b' black, '-' not looked at, and '6' for the bottom
  // lights without detection, a mixture that follows from where the grab client samples a
  // 1080-line picture (row 32 y for grid row y): their rows 27 to 31 sample 864 to 992,
  // three of them film.
  const char* edges;
  const char* barred;  // a light that shows the bars until the border is taken
};

std::ostream& operator<<(std::ostream& out, const SFilmCase& c) {
  return out << c.name;
}

// 2.39:1 is 804 rows of 1080 (bars of 138), 4:3 1440 columns of 1920 (bars of 240).
const char* const kLetterbox = "scale=1920:804,pad=1920:1080:0:138:black";
// The same film in another colour below its top 30 %. Grid row 5 samples the film's luma
// at row 160 with chroma from row 128, still the bar's: the top lights must start below it
// and show the band's colour alone.
const char* const kLetterboxBand =
    "drawbox=x=0:y=ih*3/10:w=iw:h=ih:color=0x2040B0:t=fill,"
    "scale=1920:804,pad=1920:1080:0:138:black";
const char* const kPillarbox = "scale=1440:1080,pad=1920:1080:240:0:black";

class FilmInBars : public testing::TestWithParam<SFilmCase> {
 protected:
  void SetUp() override {
    const SFilmCase& c = GetParam();
    CChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.Start({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                              std::string("color=c=") + c.colour + ":s=320x240", "-vf", c.filter,
                              "-frames:v", "1", "-pix_fmt", "nv12", "-f", "rawvideo", "-y",
                              m_dir.File("film.nv12")}));
    ASSERT_TRUE(ffmpeg.WaitExit(kBoundMs));
    ASSERT_EQ(ffmpeg.ExitStatus(), 0) << "ffmpeg (Debian package ffmpeg): " << ffmpeg.Stderr();
    CChildProcess create;
    ASSERT_TRUE(create.Start(
        TargetCommand(SIM_RECEIVER_BIN, {"create", Root(), "--model", "dm8000", "--frame",
                                         m_dir.File("film.nv12"), "--size", "1920x1080"})));
    ASSERT_TRUE(create.WaitExit(kBoundMs));
    ASSERT_EQ(create.ExitStatus(), 0) << create.Stderr();
    ASSERT_TRUE(m_server.Start(kLights)) << m_server.Process().Stderr();
  }

  std::string Root() const { return m_dir.File("receiver"); }

  CTempDir m_dir;
  CServerProcess m_server;
};

// The lights of one edge in a record line.
std::vector<std::pair<std::string, Rgb>> Edge(const _Record& r, const std::string& edge) {
  std::vector<std::pair<std::string, Rgb>> lights;
  for (const auto& light : r.lights)
    if (light.first.rfind(edge + "-", 0) == 0)
      lights.push_back(light);
  return lights;
}

// The mean of `n` cells, `k` of them `a` and the rest `b`, rounded as the library does.
Rgb Mixture(const Rgb& a, int k, const Rgb& b, int n) {
  Rgb c;
  for (int i = 0; i < 3; i++)
    c[i] = (a[i] * k + b[i] * (n - k) + n / 2) / n;
  return c;
}

TEST_P(FilmInBars, EdgeLightsShowTheFilmWithDetectionAndTheBarsWithout) {
  const SFilmCase& c = GetParam();
  std::vector<std::string> command = {
      "exec", Root(), "--", GRAB_BIN, "-s", "127.0.0.1:" + std::to_string(m_server.Port()),
      "-i",   "0.02"};
  if (!c.detection) {
    command.push_back("-o");
    command.push_back("blackborder=off");
  }
  CChildProcess grab;
  ASSERT_TRUE(grab.Start(TargetCommand(SIM_RECEIVER_BIN, command), {"TERM=dumb"}));
  const size_t lines = kFrames + 6;
  ASSERT_TRUE(m_server.WaitForRecords(lines, kBoundMs)) << grab.Stdout() << grab.Stderr();
  grab.Signal(SIGTERM);
  ASSERT_TRUE(grab.WaitExit(kBoundMs));
  EXPECT_EQ(grab.ExitStatus(), 0) << grab.Stderr();

  const std::vector<_Record> records = m_server.Records();
  const Rgb film = records.back().Light("middle");
  ASSERT_NE(film, kBlack);
  if (std::string(c.edges).find('u') != std::string::npos) {
    ASSERT_NE(records.back().Light("upper"), film) << "the band is the film's colour";
  }
  const char* edges[4] = {"top", "right", "bottom", "left"};
  // From the 50th send on the border holds; two frames more are allowed for.
  for (size_t k = kFrames + 1; k < records.size(); k++) {
    ASSERT_EQ(records[k].Light("middle"), film) << "line " << k;
    for (int e = 0; e < 4; e++) {
      const char want = c.edges[e];
      if (want == '-')
        continue;
      const Rgb expected = want == 'f'   ? film
                           : want == 'u' ? records[k].Light("upper")
                           : want == 'b' ? kBlack
                                         : Mixture(film, 6, kBlack, 10);
      const auto lights = Edge(records[k], edges[e]);
      ASSERT_FALSE(lights.empty());
      for (const auto& light : lights)
        EXPECT_EQ(light.second, expected) << light.first << " in line " << k;
    }
  }
  if (c.detection) {
    // Not before the border held for 50 sends: the bars still show in the 49th.
    EXPECT_EQ(records[kFrames - 2].Light(c.barred), kBlack) << c.barred;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilmInBars,
    testing::Values(
        SFilmCase{"Letterbox", "0xC03020", kLetterbox, true, "f-f-", "top-1"},
        SFilmCase{"LetterboxWithATopBand", "0xE06020", kLetterboxBand, true, "u-f-", "top-1"},
        SFilmCase{"LetterboxWithoutDetection", "0xC03020", kLetterbox, false, "b-6-", ""},
        SFilmCase{"Pillarbox", "0x2040B0", kPillarbox, true, "ffff", "left-1"},
        SFilmCase{"PillarboxWithoutDetection", "0x2040B0", kPillarbox, false, "-b-b", ""}),
    [](const testing::TestParamInfo<SFilmCase>& info) { return info.param.name; });

}  // namespace
