// The whole road to real light protocols: ffmpeg makes solid-coloured pictures, the
// simulated receiver shows them, halovane-grab reads them and halovaned sends the
// lights to a WLED socket in the test and over E1.31 to OLA's olad. Every WLED frame is
// the same bytes as the record's line for it, and olad shows the record's last line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "e131-decode.h"
#include "olad.h"
#include "peers.h"

namespace {

const int kBoundMs = 60000;  // the grab client and the server both run emulated in a cross build
const char* const kFfmpeg = "/usr/bin/ffmpeg";

// A solid picture as raw NV12, made by ffmpeg from an RGB colour.
bool SolidFrame(const std::string& path, const char* colour) {
  CChildProcess ffmpeg;
  return ffmpeg.Start({kFfmpeg, "-v", "error", "-f", "lavfi", "-i",
                       std::string("color=c=") + colour + ":s=720x576", "-frames:v", "1",
                       "-pix_fmt", "nv12", "-f", "rawvideo", "-y", path}) &&
         ffmpeg.WaitExit(kBoundMs) && ffmpeg.ExitStatus() == 0;
}

bool Runs(const std::vector<std::string>& command) {
  CChildProcess p;
  return p.Start(TargetCommand(SIM_RECEIVER_BIN, command)) && p.WaitExit(kBoundMs) &&
         p.ExitStatus() == 0;
}

// The record's colours of a line in configuration order, as a device with the default
// order sends them.
std::string Bytes(const _Record& r) {
  std::string bytes;
  for (const auto& light : r.lights)
    for (int c : light.second)
      bytes += static_cast<char>(c);
  return bytes;
}

// All 50 lights one colour in which channel `main` (0 red, 2 blue) leads clearly: the
// grab client's conversion decides the exact value, the record tells it.
bool Solid(const _Record& r, int main) {
  if (r.lights.size() != 50)
    return false;
  const std::array<int, 3> c = r.lights[0].second;
  for (const auto& light : r.lights)
    if (light.second != c)
      return false;
  return c[main] > c[1] + 50 && c[main] > c[2 - main] + 50;
}

// Waits for a record line of a solid colour led by `main`; its index, or -1.
int WaitForColour(CServerProcess& server, int main) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<_Record> records = server.Records();
    for (size_t k = 0; k < records.size(); k++)
      if (Solid(records[k], main))
        return static_cast<int>(k);
    usleep(50000);
  }
  return -1;
}

TEST(GrabToDevices, SolidPicturesReachWledAndOlaAsTheRecordHasThem) {
  CTempDir dir;
  ASSERT_TRUE(SolidFrame(dir.File("red.nv12"), "0xC03020")) << "ffmpeg (Debian package ffmpeg)";
  ASSERT_TRUE(SolidFrame(dir.File("blue.nv12"), "0x2040B0"));
  const std::string root = dir.File("receiver");
  ASSERT_TRUE(Runs({"create", root, "--model", "dm800se", "--frame", dir.File("red.nv12"), "--size",
                    "720x576"}));

  const int universe = FirstUniverse(1);
  COlad olad;
  std::string why;
  const COlad::EStart ola = olad.Start({universe}, false, why);
  ASSERT_NE(ola, COlad::kFailed) << why;
  CUdpPeer wled;
  CServerProcess server;
  std::string config = ReadFile(LIGHTS_CONF) +
                       "blank-after 0\ndevice tv wled 127.0.0.1:" + std::to_string(wled.Port()) +
                       "\n";
  if (ola == COlad::kReady)
    config += "device dmx e131 " + olad.Target() + " universe=" + std::to_string(universe) + "\n";
  ASSERT_TRUE(server.Start(config)) << server.Process().Stderr();

  CChildProcess grab;
  ASSERT_TRUE(
      grab.Start(TargetCommand(SIM_RECEIVER_BIN, {"exec", root, "--", GRAB_BIN, "-s",
                                                  "127.0.0.1:" + std::to_string(server.Port())}),
                 {"TERM=dumb"}));
  const int red = WaitForColour(server, 0);
  ASSERT_GE(red, 0) << grab.Stdout() << grab.Stderr();
  if (ola == COlad::kReady) {
    const std::vector<_Record> records = server.Records();
    EXPECT_TRUE(olad.WaitFor(universe, 100, Hex(Bytes(records.back())), kBoundMs));
  }

  ASSERT_TRUE(Runs({"play", root, dir.File("blue.nv12")}));
  const int blue = WaitForColour(server, 2);
  ASSERT_GT(blue, red);
  grab.Signal(SIGTERM);
  ASSERT_TRUE(grab.WaitExit(kBoundMs));
  EXPECT_EQ(grab.ExitStatus(), 0);
  const std::vector<_Record> records = server.Records();
  if (ola == COlad::kReady) {
    EXPECT_TRUE(olad.WaitFor(universe, 100, Hex(Bytes(records.back())), kBoundMs));
  }

  // One datagram a frame (50 LEDs), in the record's order.
  std::vector<std::string> frames;
  std::string d;
  while (wled.Receive(d, 1000))
    frames.push_back(d.substr(4));
  ASSERT_EQ(frames.size(), records.size());
  for (size_t k = 0; k < records.size(); k++)
    ASSERT_EQ(Hex(frames[k]), Hex(Bytes(records[k]))) << "frame " << k;
  if (ola != COlad::kReady)
    GTEST_SKIP() << "the WLED half ran; OLA's half needs olad: " << why;
}

// The most lights there are: a 2048-light strip round the screen, the grab client on a
// grid of 64 by 64 over a gradient, to an RGBW strip through DDP (six datagrams a frame)
// and to WLED in DNRGB (five). Every frame of both is the record's line for it, byte by
// byte, and the lights show the gradient, not one colour.
TEST(GrabToDevices, A2048LightStripFromTheGrabClient) {
  CTempDir dir;
  const std::string root = dir.File("receiver");
  ASSERT_TRUE(
      Runs({"create", root, "--model", "dm800se", "--pattern", "gradient", "--size", "1280x720"}));
  CUdpPeer ddp, wled;
  CServerProcess server;
  ASSERT_TRUE(
      server.Start("layout top=640 right=384 bottom=640 left=384\nblank-after 0\n"
                   "device strip ddp 127.0.0.1:" +
                   std::to_string(ddp.Port()) +
                   " order=grbw\ndevice tv wled 127.0.0.1:" + std::to_string(wled.Port()) + "\n"))
      << server.Process().Stderr();
  CChildProcess grab;
  ASSERT_TRUE(
      grab.Start(TargetCommand(SIM_RECEIVER_BIN, {"exec", root, "--", GRAB_BIN, "-u", "64", "-s",
                                                  "127.0.0.1:" + std::to_string(server.Port())}),
                 {"TERM=dumb"}));
  ASSERT_TRUE(server.WaitForRecords(10, kBoundMs)) << grab.Stderr();
  grab.Signal(SIGTERM);
  ASSERT_TRUE(grab.WaitExit(kBoundMs));
  EXPECT_EQ(grab.ExitStatus(), 0) << grab.Stderr();
  const std::vector<_Record> records = server.Records();
  ASSERT_GE(records.size(), 10u);

  std::vector<std::string> strips;
  std::string strip(2048 * 4, '?'), d;
  while (ddp.Receive(d, 1000)) {
    ASSERT_GE(d.size(), 10u);
    strip.replace(static_cast<size_t>(Long(d, 4)), d.size() - 10, d.substr(10));
    if (Byte(d, 0) == 0x41)  // pushed: the frame is whole
      strips.push_back(strip);
  }
  std::vector<std::string> dnrgb;
  std::string rgb(2048 * 3, '?');
  while (wled.Receive(d, 1000)) {
    const size_t first = static_cast<size_t>(Word(d, 2));
    rgb.replace(3 * first, d.size() - 4, d.substr(4));
    if (first + (d.size() - 4) / 3 == 2048)
      dnrgb.push_back(rgb);
  }
  ASSERT_EQ(strips.size(), records.size());
  ASSERT_EQ(dnrgb.size(), records.size());
  for (size_t k = 0; k < records.size(); k++) {
    ASSERT_EQ(records[k].lights.size(), 2048u) << "frame " << k;
    Colours colours;
    for (const auto& light : records[k].lights)
      colours.push_back({static_cast<uint8_t>(light.second[0]),
                         static_cast<uint8_t>(light.second[1]),
                         static_cast<uint8_t>(light.second[2])});
    ASSERT_EQ(Hex(strips[k]), Hex(Expected(colours, Range(0, 2048), "grbw", "min")))
        << "frame " << k;
    ASSERT_EQ(Hex(dnrgb[k]), Hex(Expected(colours, Range(0, 2048)))) << "frame " << k;
  }
  std::set<std::array<int, 3>> distinct;
  for (const auto& light : records.back().lights)
    distinct.insert(light.second);
  EXPECT_GE(distinct.size(), 100u) << "the lights should follow the gradient";
}

}  // namespace
