// The one pass from a frame's colours into a device's packets, without a network: LEDs
// in any order of lights (forwards, backwards, one light repeated, scattered), a strip
// split over packets of any size, RGB and RGBW in every way of making white, a frame
// with fewer colours than the LEDs ask for, and going dark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "rgbw-floor.h"

namespace {

using protocol::_Rgb;

// A device whose packets are buffers of the test: a header of kHeader bytes and
// `packet` LEDs a packet. Each send keeps the strip as its packets carried it.
class CTestDevice : public CDevice {
 public:
  static constexpr size_t kHeader = 3;

  CTestDevice(const _DeviceConfig& config, size_t packet) : CDevice(config) {
    const size_t leds = config.leds.size();
    for (size_t first = 0; first < leds; first += packet)
      m_packets.emplace_back("hd:" + std::string(std::min(packet, leds - first) * Channels(), '?'));
    for (std::string& p : m_packets)
      Place(reinterpret_cast<uint8_t*>(&p[0]), kHeader, (p.size() - kHeader) / Channels());
  }
  std::string strip;  // as last sent
  int sent = 0;

 private:
  bool Send() override {
    sent++;
    strip.clear();
    for (size_t i = 0; i < m_packets.size(); i++) {
      std::string packet;
      for (size_t k = 0; k < PacketParts(i); k++)
        packet.append(static_cast<const char*>(Packet(i)[k].iov_base), Packet(i)[k].iov_len);
      EXPECT_EQ(packet.substr(0, kHeader), "hd:");
      strip += packet.substr(kHeader);
    }
    return true;
  }
  std::vector<std::string> m_packets;
};

// What the strip shows, worked out by hand from the rules: channels in `order`, white
// from min(r, g, b) as `white` says, black for a light the frame has no colour for.
std::string Expected(const std::vector<_Rgb>& colours, const std::vector<int>& leds,
                     const std::string& order, EWhite white) {
  std::string out;
  for (int led : leds) {
    _Rgb c = static_cast<size_t>(led) < colours.size() ? colours[static_cast<size_t>(led)] : _Rgb();
    uint8_t w = 0;
    if (order.size() == 4 && white != EWhite::kOff) {
      w = std::min(c.r, std::min(c.g, c.b));
      if (white == EWhite::kMin)
        c = {static_cast<uint8_t>(c.r - w), static_cast<uint8_t>(c.g - w),
             static_cast<uint8_t>(c.b - w)};
    }
    for (char ch : order)
      out += static_cast<char>(ch == 'r' ? c.r : ch == 'g' ? c.g : ch == 'b' ? c.b : w);
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct PassCase {
  const char* name;
  std::vector<int> leds;
  size_t packet;
};

std::vector<int> Run(int first, int count, int step) {
  std::vector<int> leds;
  for (int i = 0; i < count; i++)
    leds.push_back(first + i * step);
  return leds;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DevicePass : public testing::TestWithParam<PassCase> {};

TEST_P(DevicePass, EveryOrderAndWayOfMakingWhite) {
  const PassCase& c = GetParam();
  std::vector<_Rgb> colours;
  for (int i = 0; i < 40; i++)
    colours.push_back({static_cast<uint8_t>(200 - 3 * i), static_cast<uint8_t>(17 + 5 * i),
                       static_cast<uint8_t>(i % 7 == 0 ? 255 : 60 + i)});
  const struct {
    const char* order;
    int channels;
    int places[4];
    EWhite white;
  } kinds[] = {{"rgb", 3, {0, 1, 2, 3}, EWhite::kMin},  {"grb", 3, {1, 0, 2, 3}, EWhite::kMin},
               {"bgr", 3, {2, 1, 0, 3}, EWhite::kMin},  {"rgbw", 4, {0, 1, 2, 3}, EWhite::kMin},
               {"grbw", 4, {1, 0, 2, 3}, EWhite::kOff}, {"wbgr", 4, {3, 2, 1, 0}, EWhite::kAdd},
               {"bwrg", 4, {2, 3, 0, 1}, EWhite::kMin}};
  for (const auto& kind : kinds) {
    _DeviceConfig config;
    config.leds = c.leds;
    config.channels = kind.channels;
    std::copy(kind.places, kind.places + 4, config.order);
    config.white = kind.white;
    CTestDevice device(config, c.packet);
    _Frame frame;
    frame.colours = colours;
    device.Show(frame);
    EXPECT_EQ(Hex(device.strip), Hex(Expected(colours, c.leds, kind.order, kind.white)))
        << kind.order;
    // A frame with fewer colours than the highest light asks for: those LEDs go black.
    const std::vector<_Rgb> fewer(colours.begin(), colours.begin() + 9);
    frame.colours = fewer;
    device.Show(frame);
    EXPECT_EQ(Hex(device.strip), Hex(Expected(fewer, c.leds, kind.order, kind.white)))
        << kind.order << ", 9 colours";
    device.Blank(0);
    EXPECT_EQ(device.strip, std::string(c.leds.size() * kind.channels, '\0')) << kind.order;
    EXPECT_EQ(device.sent, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Leds, DevicePass,
    testing::Values(
        PassCase{"Forwards", Run(0, 40, 1), 40}, PassCase{"ForwardsInOddPackets", Run(0, 40, 1), 7},
        PassCase{"Backwards", Run(39, 40, -1), 13}, PassCase{"OneLightRepeated", Run(5, 11, 0), 4},
        PassCase{"EveryThird", Run(1, 13, 3), 5},
        PassCase{"Scattered", {3, 17, 0, 0, 39, 8, 8, 9, 10, 11, 12, 2}, 5},
        PassCase{"RunsOfEachKind", Joined(Joined(Run(0, 9, 1), Run(30, 10, -2)), Run(7, 6, 0)), 6},
        PassCase{"OneLed", {12}, 1}),
    [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// The lean forms the pass is counted against (bench/rgbw-floor.h) send what it sends, so
// that the figures compare the same work: white=min, GRBW byte by byte, RGBW by words.
TEST(RgbwFloor, TheLeanFormsSendWhatTheServerSends) {
  constexpr size_t kLights = 40;
  uint32_t words[kLights * 3 / 4];
  auto* bytes = reinterpret_cast<uint8_t*>(words);
  for (size_t i = 0; i < sizeof words; i++)  // equal channels and every least channel too
    bytes[i] = static_cast<uint8_t>(i % 5 == 0 ? 255 : (i * 37) % 251);
  std::vector<_Rgb> colours(kLights);
  std::memcpy(colours.data(), bytes, sizeof words);
  for (const char* order : {"grbw", "rgbw"}) {
    _DeviceConfig config;
    for (size_t i = 0; i < kLights; i++)
      config.leds.push_back(static_cast<int>(i));
    config.channels = 4;
    for (int place = 0; place < 4; place++)
      config.order[place] = static_cast<int>(std::string("rgbw").find(order[place]));
    config.white = EWhite::kMin;
    CTestDevice device(config, kLights);
    _Frame frame;
    frame.colours = colours;
    device.Show(frame);
    std::string lean(kLights * 4, '?');
    if (std::string(order) == "grbw")
      floor_rgbw::LayGrbwBytes(reinterpret_cast<uint8_t*>(&lean[0]), bytes, kLights);
    else {
      uint32_t out[kLights];
      floor_rgbw::LayRgbwWords(out, words, kLights);
      std::memcpy(&lean[0], out, sizeof out);
    }
    EXPECT_EQ(Hex(lean), Hex(device.strip)) << order;
  }
}

}  // namespace
