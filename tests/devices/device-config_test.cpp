// Device lines as the configuration reads them: each type's target and keys with their
// defaults, which lights go to which LEDs, how E1.31 fills its universes, and every
// kind of wrong line refused with its file and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const char* kLights =
    "light a 0 0 0.5 1\nlight b 0.5 0 1 1\nlight c 0 0 1 0.5\nlight d 0 0.5 1 1\n";

_DeviceConfig Device(const std::string& line) {
  _Config config;
  std::string error;
  EXPECT_TRUE(ParseConfig(std::string(kLights) + line + "\n", "f", config, error))
      << line << ": " << error;
  return config.devices.empty() ? _DeviceConfig() : config.devices[0];
}

TEST(DeviceConfig, EachTypeWithItsDefaults) {
  const _DeviceConfig wled = Device("device tv wled 192.168.1.50");
  EXPECT_EQ(wled.type, "wled");
  EXPECT_EQ(wled.host, "192.168.1.50");
  EXPECT_EQ(wled.port, 21324);
  EXPECT_EQ(wled.timeout, 2);
  EXPECT_EQ(wled.rate, 0);
  EXPECT_THAT(wled.leds, ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(wled.order, ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(wled.channels, 3);
  EXPECT_EQ(Device("device tv ddp wled-kitchen.local").port, 4048);
  EXPECT_EQ(Device("device tv ddp wled-kitchen.local").host, "wled-kitchen.local");
  const _DeviceConfig e131 = Device("device tv e131 10.0.0.7");
  EXPECT_EQ(e131.port, 5568);
  EXPECT_FALSE(e131.multicast);
  EXPECT_EQ(e131.universe, 1);
  EXPECT_EQ(e131.channel, 1);
  EXPECT_EQ(e131.priority, 100);
  EXPECT_EQ(e131.perUniverse, 170);
  EXPECT_TRUE(Device("device tv e131 multicast").multicast);
  EXPECT_EQ(Device("device tv opc localhost").port, 7890);
  EXPECT_EQ(Device("device tv opc localhost").opcChannel, 0);
  const _DeviceConfig ada = Device("device tv adalight /dev/serial/by-id/usb-Arduino");
  EXPECT_EQ(ada.path, "/dev/serial/by-id/usb-Arduino");
  EXPECT_EQ(ada.baud, 115200);
}

TEST(DeviceConfig, KeysAndTargets) {
  const _DeviceConfig d = Device(
      "device strip e131 [fe80::1%eth0]:6000 universe=9 channel=4 priority=0 "
      "per-universe=1 order=gbr rate=30 lights=d,a,a");
  EXPECT_EQ(d.host, "fe80::1%eth0");
  EXPECT_EQ(d.port, 6000);
  EXPECT_EQ(d.universe, 9);
  EXPECT_EQ(d.channel, 4);
  EXPECT_EQ(d.priority, 0);
  EXPECT_EQ(d.perUniverse, 1);
  EXPECT_THAT(d.order, ElementsAre(1, 2, 0, 3));
  EXPECT_EQ(d.rate, 30);
  EXPECT_THAT(d.leds, ElementsAre(3, 0, 0));
  EXPECT_EQ(Device("device x wled [::1] timeout=255").timeout, 255);
  EXPECT_EQ(Device("device x wled [::1]").port, 21324);
  EXPECT_EQ(Device("device x opc 127.0.0.1:1 channel=255").opcChannel, 255);
  EXPECT_EQ(Device("device x adalight /dev/ttyACM0 baud=2000000").baud, 2000000);
  // Four letters: an RGBW strip, the white made as `white` says (min unless told), and
  // E1.31's universes hold 128 LEDs of four channels.
  const _DeviceConfig rgbw = Device("device x e131 h order=gbwr");
  EXPECT_EQ(rgbw.channels, 4);
  EXPECT_THAT(rgbw.order, ElementsAre(1, 2, 3, 0));
  EXPECT_EQ(rgbw.white, EWhite::kMin);
  EXPECT_EQ(rgbw.perUniverse, 128);
  EXPECT_EQ(Device("device x e131 h order=rgbw per-universe=100").perUniverse, 100);
  // A universe full, as the refusals above it say.
  EXPECT_EQ(Device("device x e131 h per-universe=170").perUniverse, 170);
  EXPECT_EQ(Device("device x e131 h order=rgbw per-universe=128").perUniverse, 128);
  EXPECT_EQ(Device("device x wled h order=grbw white=add").white, EWhite::kAdd);
  EXPECT_EQ(Device("device x ddp h order=wrgb white=off").white, EWhite::kOff);
  EXPECT_EQ(Device("device x adalight /dev/ttyACM0 order=rgbw").channels, 4);
  EXPECT_THAT(Device("device x ddp h lights=b..d").leds, ElementsAre(1, 2, 3));
  EXPECT_THAT(Device("device x ddp h lights=c..a").leds, ElementsAre(2, 1, 0));
  EXPECT_THAT(Device("device x ddp h lights=b..b").leds, ElementsAre(1));
}

TEST(DeviceConfig, ALightsListOfNamesAndRangesInTheOrderGiven) {
  EXPECT_THAT(Device("device x ddp h lights=b..d,a").leds, ElementsAre(1, 2, 3, 0));
  EXPECT_THAT(Device("device x ddp h lights=d..c,a..b,a").leds, ElementsAre(3, 2, 0, 1, 0));
  // A strip fed at the bottom's middle that runs up the left side, from a layout.
  _Config config;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("layout top=2 right=2 bottom=6 left=2\n"
                  "device tv ddp h lights=bottom-3..bottom-1,left-1..left-2\n",
                  "f", config, error))
      << error;
  const std::vector<protocol::_Light>& lights = config.lights;
  std::vector<std::string> names;
  for (int led : config.devices[0].leds)
    names.push_back(lights[static_cast<size_t>(led)].name);
  EXPECT_THAT(names, ElementsAre("bottom-3", "bottom-2", "bottom-1", "left-1", "left-2"));
  // A list without end is refused before it is made.
  std::string many = "a..d";
  for (int i = 0; i < 16384; i++)
    many += ",a..d";
  EXPECT_FALSE(ParseConfig(std::string(kLights) + "device x ddp h lights=" + many + "\n", "f",
                           config, error));
  EXPECT_THAT(error, HasSubstr("more than 65535 LEDs"));
}

TEST(DeviceConfig, CalibrationOnEveryTypeAndOutsideTheLineAReloadCompares) {
  for (const char* target : {"wled h", "ddp h", "e131 h", "opc h", "adalight /dev/ttyUSB0"}) {
    const _DeviceConfig d =
        Device(std::string("device tv ") + target + " red=0.9 green=1 blue=0.8 gamma=2.2 min=4");
    EXPECT_THAT(d.calibration.gains, ElementsAre(0.9, 1.0, 0.8)) << target;
    EXPECT_EQ(d.calibration.gamma, 2.2) << target;
    EXPECT_EQ(d.calibration.min, 4) << target;
  }
  const _DeviceConfig plain = Device("device tv wled h rate=30");
  EXPECT_EQ(plain.calibration, _Calibration());
  // Only the calibration differs: the same line, so a reload keeps the device.
  EXPECT_EQ(Device("device tv wled h gamma=2 rate=30 min=3").line, plain.line);
  EXPECT_NE(Device("device tv wled h rate=31").line, plain.line);
  EXPECT_EQ(Device("device red wled h").line, "device red wled h");
}

TEST(DeviceConfig, NamesWithDotsStillMakeRanges) {
  _Config config;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("light a. 0 0 1 1\nlight .b 0 0 1 1\nlight a...b 0 0 1 1\n"
                  "device r ddp h lights=a....b\ndevice one ddp h lights=a...b\n",
                  "f", config, error))
      << error;
  EXPECT_THAT(config.devices[0].leds, ElementsAre(0, 1));  // "a." to ".b"
  EXPECT_THAT(config.devices[1].leds, ElementsAre(2));
}

TEST(DeviceConfig, E131FillsItsFirstUniverseFromItsChannelAndTheRestFromOne) {
  _DeviceConfig d;
  d.leds.resize(250);
  EXPECT_EQ(E131FirstUniverseLeds(d), 170);
  EXPECT_EQ(E131Universes(d), 2);
  d.channel = 4;  // 509 channels left: 169 LEDs
  EXPECT_EQ(E131FirstUniverseLeds(d), 169);
  EXPECT_EQ(E131Universes(d), 2);
  d.perUniverse = 100;
  EXPECT_EQ(E131FirstUniverseLeds(d), 100);
  EXPECT_EQ(E131Universes(d), 3);
  d.channel = 510;  // 510, 511 and 512: one LED
  d.leds.resize(1);
  EXPECT_EQ(E131FirstUniverseLeds(d), 1);
  EXPECT_EQ(E131Universes(d), 1);
  d.leds.resize(2);
  EXPECT_EQ(E131Universes(d), 2);
}

// WLED's one RGBW datagram holds 367 LEDs; beyond them the error names the way out.
TEST(DeviceConfig, WledTakesUpTo367RgbwLedsAndPointsToDdpBeyond) {
  _Config config;
  std::string error, many;
  for (int i = 0; i < 368; i++)
    many += "light l" + std::to_string(i) + " 0 0 1 1\n";
  EXPECT_TRUE(ParseConfig(many + "device tv wled 10.0.0.5 order=grbw lights=l0..l366\n", "f",
                          config, error))
      << error;
  EXPECT_FALSE(ParseConfig(many + "device tv wled 10.0.0.5 order=grbw\n", "f", config, error));
  EXPECT_EQ(error,
            "f:369: device \"tv\": 368 LEDs, more than WLED's RGBW datagram carries (367); "
            "WLED takes DDP too: make it \"device tv ddp 10.0.0.5\" (port 4048) with the same "
            "keys");
  EXPECT_TRUE(ParseConfig(many + "device tv wled 10.0.0.5\n", "f", config, error)) << error;
  EXPECT_TRUE(ParseConfig(many + "device tv ddp 10.0.0.5 order=grbw\n", "f", config, error))
      << error;
}

TEST(DeviceConfig, TheLastUniverseAndTheLastChannelThatFit) {
  _Config config;
  std::string error;
  std::string many;
  for (int i = 0; i < 256; i++)
    many += "light l" + std::to_string(i) + " 0 0 1 1\n";
  EXPECT_TRUE(ParseConfig(many + "device x e131 h universe=63998\n", "f", config, error)) << error;
  EXPECT_FALSE(ParseConfig(many + "device x e131 h universe=63999\n", "f", config, error));
  EXPECT_EQ(error,
            "f:257: device \"x\": 256 LEDs need universes 63999 to 64000, past the last "
            "universe 63999");
  EXPECT_TRUE(ParseConfig(std::string(kLights) + "device x e131 h channel=510 lights=a\n", "f",
                          config, error))
      << error;
}

struct BadLine {
  const char* line;
  const char* error;
};

class DeviceConfigRefuses : public testing::TestWithParam<BadLine> {};

TEST_P(DeviceConfigRefuses, WithFileLineAndReason) {
  _Config config;
  std::string error;
  EXPECT_FALSE(
      ParseConfig(std::string(kLights) + "\n" + GetParam().line + "\n", "tv.conf", config, error));
  // The message as given, or begun as given where the rest is the same for all of a kind.
  const std::string expected = std::string("tv.conf:6: ") + GetParam().error;
  EXPECT_EQ(error.substr(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceConfigRefuses,
    testing::Values(
        BadLine{"device tv wled", "a device is \"device NAME TYPE TARGET [KEY=VALUE ...]\""},
        BadLine{"device t:v wled h",
                "device name \"t:v\" must be 1 to 32 letters, digits, '-', '_' or '.'"},
        BadLine{"device tv dmx h",
                "device \"tv\": unknown type \"dmx\" (types are wled, ddp, e131, opc, adalight, hue)"},
        BadLine{"device tv wled h brightness=2",
                "device \"tv\": unknown key \"brightness\" for wled (keys are order, lights, "
                "rate, when-off, red, green, blue, gamma, min, timeout, white)"},
        BadLine{"device tv ddp h timeout=2",
                "device \"tv\": unknown key \"timeout\" for ddp (keys are order, lights, rate, "
                "when-off, red, green, blue, gamma, min, white)"},
        BadLine{"device tv opc h universe=2",
                "device \"tv\": unknown key \"universe\" for opc (keys are order, lights, rate, "
                "when-off, red, green, blue, gamma, min, channel)"},
        BadLine{"device tv wled h rate", "device \"tv\": \"rate\" is not KEY=VALUE"},
        BadLine{"device tv wled h rate=5 rate=6", "device \"tv\": rate is given twice"},
        BadLine{"device tv wled h rate=0", "device \"tv\": rate \"0\" is out of range, 1 to 200"},
        BadLine{"device tv wled h timeout=256",
                "device \"tv\": timeout \"256\" must be whole seconds, 1 to 255 (2 or 2s)"},
        BadLine{"device tv e131 h universe=0",
                "device \"tv\": universe \"0\" is out of range, 1 to 63999"},
        BadLine{"device tv e131 h channel=513",
                "device \"tv\": channel \"513\" is out of range, 1 to 512"},
        BadLine{"device tv e131 h priority=201",
                "device \"tv\": priority \"201\" is out of range, 0 to 200"},
        BadLine{"device tv e131 h per-universe=171",
                "device \"tv\": per-universe \"171\" is out of range, 1 to 170"},
        BadLine{"device tv opc h channel=-1",
                "device \"tv\": channel \"-1\" is out of range, 0 to 255"},
        BadLine{"device tv adalight /dev/ttyUSB0 baud=115201",
                "device \"tv\": baud \"115201\" is not a standard rate: 9600, 19200, 38400, "
                "57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, "
                "1500000 or 2000000"},
        BadLine{"device tv wled h order=rgbx",
                "device \"tv\": order \"rgbx\" must be r, g and b in any order (rgb, grb, bgr, "
                "...), or those and w for an RGBW strip (rgbw, grbw, ...)"},
        BadLine{"device tv wled h order=rgw", "device \"tv\": order \"rgw\" must be"},
        BadLine{"device tv wled h order=rgbww", "device \"tv\": order \"rgbww\" must be"},
        BadLine{"device tv ddp h order=rgbr", "device \"tv\": order \"rgbr\" must be"},
        BadLine{"device tv opc h order=rgbw",
                "device \"tv\": Open Pixel Control has no form for four channels a LED: its "
                "order is three letters (rgb, grb, ...)"},
        BadLine{"device tv opc h order=rgx",
                "device \"tv\": order \"rgx\" must be r, g and b in any order (rgb, grb, bgr, "
                "...)"},
        BadLine{"device tv ddp h white=add",
                "device \"tv\": white is for an RGBW strip: give order four letters (rgbw, "
                "grbw, ...)"},
        BadLine{"device tv ddp h order=rgbw white=max",
                "device \"tv\": white \"max\" must be off, min or add"},
        BadLine{"device tv e131 h order=rgbw per-universe=129",
                "device \"tv\": per-universe \"129\" is out of range, 1 to 128 for 4 channels "
                "a LED"},
        BadLine{"device tv e131 h order=rgbw channel=510",
                "device \"tv\": channel 510 leaves no room for a LED in universe 1 (a LED takes "
                "4 channels of 512)"},
        BadLine{"device tv wled h lights=a,e", "device \"tv\": no light \"e\""},
        BadLine{"device tv wled h lights=a,,b", "device \"tv\": lights \"a,,b\" has an empty name"},
        BadLine{"device tv wled h lights=a..e",
                "device \"tv\": no light \"e\" for the range \"a..e\""},
        BadLine{"device tv wled h lights=", "device \"tv\": lights \"\" has an empty name"},
        BadLine{"device tv wled h lights=a..b,",
                "device \"tv\": lights \"a..b,\" has an empty name"},
        BadLine{"device tv wled h lights=a,b..e",
                "device \"tv\": no light \"e\" for the range \"b..e\""},
        BadLine{"device tv wled h red=2.1", "device \"tv\": red \"2.1\" is out of range, 0 to 2"},
        BadLine{"device tv ddp h blue=-0.5",
                "device \"tv\": blue \"-0.5\" is out of range, 0 to 2"},
        BadLine{"device tv e131 h green=x", "device \"tv\": green \"x\" is out of range, 0 to 2"},
        BadLine{"device tv opc h gamma=0.05",
                "device \"tv\": gamma \"0.05\" is out of range, 0.1 to 5"},
        BadLine{"device tv adalight /dev/ttyUSB0 gamma=5.5", "device \"tv\": gamma \"5.5\""},
        BadLine{"device tv wled h min=65",
                "device \"tv\": min \"65\" is out of range, 0 to 64, a whole number"},
        BadLine{"device tv wled h min=4.5", "device \"tv\": min \"4.5\" is out of range"},
        BadLine{"device tv wled h gamma=2 gamma=2", "device \"tv\": gamma is given twice"},
        BadLine{"device tv e131 h channel=511",
                "device \"tv\": channel 511 leaves no room for a LED in universe 1 (a LED takes "
                "3 channels of 512)"},
        BadLine{"device tv wled 192.168.1.300",
                "device \"tv\": bad address \"192.168.1.300\": \"192.168.1.300\" is not an IPv4 "
                "address: four numbers 0 to 255 with dots between"},
        BadLine{"device tv wled host:0", "device \"tv\": bad address \"host:0\""},
        BadLine{"device tv ddp fe80::1", "device \"tv\": bad address \"fe80::1\""},
        BadLine{"device tv opc [fe80::1", "device \"tv\": bad address \"[fe80::1\""},
        BadLine{"device tv opc -host", "device \"tv\": bad address \"-host\""},
        BadLine{"device tv opc host:", "device \"tv\": bad address \"host:\""},
        BadLine{"device tv e131 bad_host",
                "device \"tv\": bad address \"bad_host\": \"bad_host\" is not a host name "
                "(letters, digits, '-' and dots) (or multicast)"},
        BadLine{"device tv adalight ttyUSB0",
                "device \"tv\": \"ttyUSB0\" is not the path of a serial device, such as "
                "/dev/ttyUSB0"}),
    [](const testing::TestParamInfo<BadLine>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(DeviceConfig, NamesAreTheDevicesOwnAndLightsMayComeAfter) {
  _Config config;
  std::string error;
  EXPECT_FALSE(ParseConfig(std::string(kLights) + "device tv wled h\ndevice tv ddp h\n", "f",
                           config, error));
  EXPECT_EQ(error, "f:6: device name \"tv\" is used twice");
  ASSERT_TRUE(ParseConfig("device tv wled h lights=z\nlight z 0 0 1 1\n", "f", config, error))
      << error;
  EXPECT_THAT(config.devices[0].leds, ElementsAre(0));
  EXPECT_FALSE(ParseConfig("device tv wled h lights=z\n", "f", config, error));
  EXPECT_EQ(error, "f: no lights configured");
}

TEST(DeviceConfig, BlankAfter) {
  _Config config;
  std::string error;
  ASSERT_TRUE(ParseConfig(kLights, "f", config, error));
  EXPECT_EQ(config.blankAfterMs, 10000);
  ASSERT_TRUE(ParseConfig(std::string(kLights) + "blank-after 0\n", "f", config, error));
  EXPECT_EQ(config.blankAfterMs, 0);
  ASSERT_TRUE(ParseConfig(std::string(kLights) + "blank-after 2.5\n", "f", config, error));
  EXPECT_EQ(config.blankAfterMs, 2500);
  EXPECT_FALSE(ParseConfig(std::string(kLights) + "blank-after -1\n", "f", config, error));
  EXPECT_EQ(error,
            "f:5: blank-after \"-1\" is not a time: seconds such as 2, 0.5 or 2s, or "
            "milliseconds such as 500ms");
}

TEST(DeviceConfig, EveryLineThatIsWrongIsToldAtOnce) {
  _Config config;
  std::vector<std::string> messages;
  EXPECT_FALSE(ParseConfig(
      std::string(kLights) + "rate 0\ndevice tv wled h lights=e\n" + "device ok wled h\nfade x\n",
      "f", config, messages));
  EXPECT_THAT(messages, ElementsAre("f:5: rate is \"rate N\", N frames per second 1 to 200",
                                    "f:8: fade is \"fade SECONDS\", 0 (cut) to 60",
                                    "f:6: device \"tv\": no light \"e\""));
  // Where a light's line is wrong, the devices' lights aren't known: their lines wait.
  EXPECT_FALSE(
      ParseConfig("layout top=2 right=0 bottom=0 left=0 gap=top:3\n"
                  "device tv wled h lights=top-1..top-2\n",
                  "f", config, messages));
  EXPECT_THAT(messages, ElementsAre(HasSubstr("f:1: layout: gap \"top:3\"")));
}

}  // namespace
