// Home Assistant's JSON light and our commands: the set payloads, the state and the
// discovery configs, as text.
#include "home-assistant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake-control.h"
#include "json-value.h"

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

std::vector<_EffectInfo> Effects() {
  return {{"rainbow", {}}, {"candle", {}}};
}

std::vector<std::string> Translated(const std::string& payload, std::string& cause) {
  std::vector<_Command> commands;
  std::string detail;
  std::vector<std::string> out;
  if (!TranslateSet(payload, Effects(), commands, cause, detail)) {
    EXPECT_TRUE(commands.empty()) << payload;
    out.push_back("refused: " + cause);
    return out;
  }
  for (const _Command& c : commands)
    out.push_back(Describe(c));
  return out;
}

struct _SetCase {
  const char* payload;
  std::vector<std::string> commands;
};

TEST(HomeAssistantSet, PayloadsBecomeTheCommandsThatCarryThemOut) {
  const _SetCase cases[] = {
      {R"({"state":"OFF"})", {"off"}},
      {R"({"state":"ON"})", {"on"}},
      {R"({"brightness":128})", {"brightness 50"}},
      {R"({"brightness":0})", {"brightness 0"}},
      {R"({"brightness":255})", {"brightness 100"}},
      {R"({"state":"ON","brightness":64,"color":{"r":255,"g":136,"b":0}})",
       {"on", "brightness 25", "colour ff8800"}},
      {R"({"effect":"ambient"})", {"clear -1"}},
      {R"({"effect":"rainbow","state":"ON"})", {"on", "effect rainbow"}},
      // Off comes last, so that the rest is kept for when the lights come on.
      {R"({"state":"OFF","brightness":10})", {"brightness 4", "off"}},
      // What Home Assistant may add that this light does not do is left alone.
      {R"({"state":"ON","transition":2,"flash":"short"})", {"on"}},
      {R"({})", {}},
      {" {\"effect\" : \"rain\\u0062ow\"}\n", {"effect rainbow"}},
  };
  for (const _SetCase& c : cases) {
    std::string cause;
    EXPECT_THAT(Translated(c.payload, cause), ElementsAreArray(c.commands)) << c.payload;
  }
}

struct _BadCase {
  std::string payload;
  const char* cause;
};

TEST(HomeAssistantSet, BadPayloadsAreRefusedWholeWithTheirCause) {
  const _BadCase cases[] = {
      {"", "not JSON"},
      {"ON", "not JSON"},
      {R"({"state":"ON")", "not JSON"},
      {R"({"state":"ON"} x)", "not JSON"},
      {"[1,2,3]", "not a JSON object"},
      {R"("ON")", "not a JSON object"},
      {R"({"state":"on"})", "state is not"},
      {R"({"state":true})", "state is not"},
      {R"({"brightness":999})", "brightness is not"},
      {R"({"brightness":-1})", "brightness is not"},
      {R"({"brightness":12.5})", "brightness is not"},
      {R"({"brightness":"128"})", "brightness is not"},
      {R"({"color":[255,0,0]})", "color is not an object"},
      {R"({"color":{"r":255,"g":0}})", "color needs"},
      {R"({"color":{"r":256,"g":0,"b":0}})", "color needs"},
      {R"({"effect":"disco"})", "unknown effect"},
      {R"({"effect":3})", "effect is not a string"},
      // One bad field refuses the good ones with it.
      {R"({"state":"ON","brightness":999})", "brightness is not"},
      {R"({"state":"OFF","effect":"disco"})", "unknown effect"},
      {std::string(40, '[') + std::string(40, ']'), "not JSON"},
      {"{\"state\":\"" + std::string(1 << 20, 'x') + "\"}", "payload larger than 16 KiB"},
  };
  for (const _BadCase& c : cases) {
    std::string cause;
    const std::vector<std::string> got = Translated(c.payload, cause);
    ASSERT_EQ(got.size(), 1u) << c.payload.substr(0, 80);
    EXPECT_THAT(got[0], HasSubstr("refused: " + std::string(c.cause))) << c.payload.substr(0, 80);
  }
  // The cause names the kind of fault, not the payload, so that a log says each once.
  std::string a, b;
  Translated(R"({"effect":"disco"})", a);
  Translated(R"({"effect":"party"})", b);
  EXPECT_EQ(a, b);
}

_ControlStatus Control(bool power, int brightness) {
  _ControlStatus c;
  c.power = power;
  c.brightness = brightness;
  return c;
}

_SourceStatus Source(const std::string& kind, const std::string& name) {
  _SourceStatus s;
  s.kind = kind;
  s.name = name;
  s.winning = true;
  return s;
}

TEST(HomeAssistantState, TheStateSaysPowerBrightnessColourAndEffect) {
  _ControlStatus idle = Control(true, 100);
  EXPECT_EQ(LightStateJson(idle),
            R"({"state":"ON","brightness":255,"color_mode":"rgb","effect":"ambient"})");

  _ControlStatus client = Control(false, 50);
  client.sources = {Source("client", "192.168.1.20:50000")};
  EXPECT_EQ(LightStateJson(client),
            R"({"state":"OFF","brightness":128,"color_mode":"rgb","effect":"ambient"})");

  _ControlStatus colour = Control(true, 0);
  colour.sources = {Source("colour", "ff8800"), Source("client", "x")};
  colour.sources[1].winning = false;
  EXPECT_EQ(LightStateJson(colour), R"({"state":"ON","brightness":0,"color_mode":"rgb",)"
                                    R"("color":{"r":255,"g":136,"b":0},"effect":null})");

  _ControlStatus effect = Control(true, 100);
  effect.sources = {Source("colour", "ff0000"), Source("effect", "candle")};
  effect.sources[0].winning = false;
  EXPECT_THAT(LightStateJson(effect), HasSubstr(R"("effect":"candle")"));

  _ControlStatus fallback = Control(true, 100);
  fallback.fallbackShowing = true;
  fallback.fallbackShow = "effect:rainbow";
  EXPECT_THAT(LightStateJson(fallback), HasSubstr(R"("effect":"rainbow")"));
}

// Home Assistant's slider and our per cent meet without drifting: every per cent we
// publish comes back as itself when it is sent back.
TEST(HomeAssistantState, BrightnessGoesRoundUnchanged) {
  for (int percent = 0; percent <= 100; percent++) {
    CJsonValue state;
    std::string error;
    ASSERT_TRUE(CJsonValue::Parse(LightStateJson(Control(true, percent)), state, error)) << error;
    const int scaled = static_cast<int>(state.Find("brightness")->Number());
    std::string cause;
    EXPECT_THAT(Translated("{\"brightness\":" + std::to_string(scaled) + "}", cause),
                ElementsAreArray({"brightness " + std::to_string(percent)}));
  }
}

TEST(HomeAssistantDiscovery, ConfigsNameTheTopicsAndTheDevice) {
  _MqttNames names;
  names.id = "living.room";
  names.prefix = "homeassistant";
  names.version = "1.4";
  EXPECT_EQ(names.LightConfigTopic(), "homeassistant/light/halovane_living_room/lights/config");
  EXPECT_EQ(names.SwitchConfigTopic("tv.left"),
            "homeassistant/switch/halovane_living_room/tv_left/config");

  CJsonValue light;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(LightConfigJson(names, Effects()), light, error)) << error;
  EXPECT_EQ(light.Find("schema")->String(), "json");
  EXPECT_EQ(light.Find("command_topic")->String(), "halovane/living.room/set");
  EXPECT_EQ(light.Find("state_topic")->String(), "halovane/living.room/state");
  EXPECT_EQ(light.Find("availability_topic")->String(), "halovane/living.room/availability");
  EXPECT_TRUE(light.Find("brightness")->Bool());
  EXPECT_TRUE(light.Find("effect")->Bool());
  ASSERT_EQ(light.Find("supported_color_modes")->Items().size(), 1u);
  EXPECT_EQ(light.Find("supported_color_modes")->Items()[0].String(), "rgb");
  std::vector<std::string> effects;
  for (const CJsonValue& e : light.Find("effect_list")->Items())
    effects.push_back(e.String());
  EXPECT_THAT(effects, ElementsAreArray({"ambient", "rainbow", "candle"}));
  const CJsonValue* device = light.Find("device");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Find("identifiers")->Items()[0].String(), "halovane_living_room");
  EXPECT_EQ(device->Find("sw_version")->String(), "1.4");
  EXPECT_TRUE(device->Find("name") && device->Find("model"));

  CJsonValue sw;
  ASSERT_TRUE(CJsonValue::Parse(SwitchConfigJson(names, "tv.left"), sw, error)) << error;
  EXPECT_EQ(sw.Find("command_topic")->String(), "halovane/living.room/device/tv.left/set");
  EXPECT_EQ(sw.Find("state_topic")->String(), "halovane/living.room/device/tv.left/state");
  EXPECT_NE(sw.Find("unique_id")->String(), light.Find("unique_id")->String());
  EXPECT_EQ(sw.Find("device")->Find("identifiers")->Items()[0].String(), "halovane_living_room");

  EXPECT_EQ(names.DeviceOfSet("halovane/living.room/device/tv.left/set"), "tv.left");
  for (const char* other : {"halovane/living.room/set", "halovane/living.room/device//set",
                            "halovane/living.room/device/a/b/set", "halovane/x/device/tv/set"})
    EXPECT_EQ(names.DeviceOfSet(other), "") << other;
}

TEST(HomeAssistantSwitch, OnlyOnAndOff) {
  bool enable = false;
  EXPECT_TRUE(TranslateSwitch("ON", enable));
  EXPECT_TRUE(enable);
  EXPECT_TRUE(TranslateSwitch("OFF", enable));
  EXPECT_FALSE(enable);
  for (const char* bad : {"on", "", "1", "ON "})
    EXPECT_FALSE(TranslateSwitch(bad, enable)) << bad;
}

}  // namespace
