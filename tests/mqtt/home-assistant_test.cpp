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

_ControlStatus Control(bool power, int brightness) {
  _ControlStatus c;
  c.power = power;
  c.brightness = brightness;
  c.effects = {{"rainbow", {}}, {"candle", {}}};
  return c;
}

std::vector<std::string> Translated(const std::string& payload, const _ControlStatus& control,
                                    _LightMemory& memory, std::string& cause) {
  std::vector<_Command> commands;
  std::string detail;
  std::vector<std::string> out;
  const _LightMemory before = memory;
  if (!TranslateSet(payload, control, memory, commands, cause, detail)) {
    EXPECT_TRUE(commands.empty()) << payload;
    EXPECT_EQ(memory.brightness, before.brightness) << payload;
    out.push_back("refused: " + cause);
    return out;
  }
  for (const _Command& c : commands)
    out.push_back(Describe(c));
  return out;
}

std::vector<std::string> Translated(const std::string& payload) {
  _LightMemory memory;
  std::string cause;
  return Translated(payload, Control(true, 100), memory, cause);
}

CJsonValue Parsed(const std::string& json) {
  CJsonValue value;
  std::string error;
  EXPECT_TRUE(CJsonValue::Parse(json, value, error)) << json << ": " << error;
  return value;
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
      // The dimmest Home Assistant has is still on.
      {R"({"brightness":1})", {"brightness 1"}},
      {R"({"brightness":255})", {"brightness 100"}},
      {R"({"state":"ON","brightness":64,"color":{"r":255,"g":136,"b":0}})",
       {"on", "brightness 25", "colour ff8800"}},
      {R"({"effect":"ambient"})", {"clear -1"}},
      {R"({"effect":"rainbow","state":"ON"})", {"on", "effect rainbow"}},
      // Off comes last, so that the rest is kept for when the lights come on.
      {R"({"state":"OFF","brightness":10})", {"brightness 4", "off"}},
      // A transition is the fade of every change it comes with, within a minute.
      {R"({"state":"ON","brightness":200,"transition":2})", {"on fade 2", "brightness 78 fade 2"}},
      {R"({"state":"OFF","transition":0.5})", {"off fade 0.5"}},
      {R"({"color":{"r":0,"g":0,"b":255},"transition":90})", {"colour 0000ff fade 60"}},
      {R"({"effect":"ambient","transition":-3})", {"clear -1 fade 0"}},
      // Flash is not offered in the discovery: what an older Home Assistant sends anyway
      // is left alone.
      {R"({"state":"ON","flash":2})", {"on"}},
      {R"({})", {}},
      {" {\"effect\" : \"rain\\u0062ow\"}\n", {"effect rainbow"}},
  };
  for (const _SetCase& c : cases)
    EXPECT_THAT(Translated(c.payload), ElementsAreArray(c.commands)) << c.payload;
}

TEST(HomeAssistantSet, OnAtBrightnessZeroBringsBackTheLastBrightnessAboveIt) {
  _LightMemory memory;
  Remember(Control(true, 40), memory);
  Remember(Control(true, 0), memory);  // set to 0 elsewhere
  std::string cause;
  EXPECT_THAT(Translated(R"({"state":"ON"})", Control(true, 0), memory, cause),
              ElementsAreArray({"on", "brightness 40"}));
  EXPECT_THAT(Translated(R"({"state":"ON","transition":1})", Control(false, 0), memory, cause),
              ElementsAreArray({"on fade 1", "brightness 40 fade 1"}));
  // Given with it, the brightness asked for wins.
  EXPECT_THAT(Translated(R"({"state":"ON","brightness":255})", Control(true, 0), memory, cause),
              ElementsAreArray({"on", "brightness 100"}));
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
      {R"({"brightness":256})", "brightness is not"},
      {R"({"brightness":-1})", "brightness is not"},
      {R"({"brightness":12.5})", "brightness is not"},
      {R"({"brightness":"128"})", "brightness is not"},
      {R"({"color":[255,0,0]})", "color is not an object"},
      {R"({"color":{"r":255,"g":0}})", "color needs"},
      {R"({"color":{"r":256,"g":0,"b":0}})", "color needs"},
      {R"({"effect":"disco"})", "unknown effect"},
      {R"({"effect":3})", "effect is not a string"},
      {R"({"state":"OFF","transition":"2"})", "transition is not"},
      // One bad field refuses the good ones with it, and the brightness is not learnt.
      {R"({"state":"ON","brightness":200,"effect":"disco"})", "unknown effect"},
      {R"({"state":"OFF","effect":"disco"})", "unknown effect"},
      {std::string(40, '[') + std::string(40, ']'), "not JSON"},
  };
  for (const _BadCase& c : cases) {
    _LightMemory memory;
    std::string cause;
    const std::vector<std::string> got = Translated(c.payload, Control(true, 100), memory, cause);
    ASSERT_EQ(got.size(), 1u) << c.payload.substr(0, 80);
    EXPECT_THAT(got[0], HasSubstr("refused: " + std::string(c.cause))) << c.payload.substr(0, 80);
  }
  // The cause names the kind of fault, not the payload, so that a log says each once.
  EXPECT_EQ(Translated(R"({"effect":"disco"})"), Translated(R"({"effect":"party"})"));
}

_SourceStatus Source(const std::string& kind, const std::string& name) {
  _SourceStatus s;
  s.kind = kind;
  s.name = name;
  s.winning = true;
  return s;
}

struct _StateCase {
  const char* what;
  _ControlStatus control;
  const char* state;
};

TEST(HomeAssistantState, EveryStateHasAFullColourAndIsOnOnlyWhenLit) {
  _ControlStatus client = Control(false, 50);
  client.sources = {Source("client", "192.168.1.20:50000")};
  _ControlStatus colour = Control(true, 100);
  colour.sources = {Source("colour", "ff8800"), Source("client", "x")};
  colour.sources[1].winning = false;
  _ControlStatus effect = Control(true, 100);
  effect.sources = {Source("colour", "ff0000"), Source("effect", "candle")};
  effect.sources[0].winning = false;
  _ControlStatus fallback = Control(true, 100);
  fallback.fallbackShowing = true;
  fallback.fallbackShow = "effect:rainbow";
  const _StateCase cases[] = {
      {"idle: white before any colour", Control(true, 100),
       R"({"state":"ON","brightness":255,"color_mode":"rgb","color":{"r":255,"g":255,"b":255},)"
       R"("effect":"ambient"})"},
      {"a client, off", client,
       R"({"state":"OFF","brightness":128,"color_mode":"rgb","color":{"r":255,"g":255,"b":255},)"
       R"("effect":"ambient"})"},
      {"a colour", colour,
       R"({"state":"ON","brightness":255,"color_mode":"rgb","color":{"r":255,"g":136,"b":0},)"
       R"("effect":null})"},
      {"an effect over a colour: the colour last shown", effect,
       R"({"state":"ON","brightness":255,"color_mode":"rgb","color":{"r":255,"g":136,"b":0},)"
       R"("effect":"candle"})"},
      {"the fallback's effect", fallback,
       R"({"state":"ON","brightness":255,"color_mode":"rgb","color":{"r":255,"g":136,"b":0},)"
       R"("effect":"rainbow"})"},
      // Dark at brightness 0 set elsewhere: off, with the brightness ON brings back.
      {"brightness 0", Control(true, 0),
       R"({"state":"OFF","brightness":255,"color_mode":"rgb","color":{"r":255,"g":136,"b":0},)"
       R"("effect":"ambient"})"},
  };
  _LightMemory memory;  // through the table, as the output keeps it
  for (const _StateCase& c : cases) {
    Remember(c.control, memory);
    EXPECT_EQ(LightStateJson(c.control, memory), c.state) << c.what;
  }
}

// The brightness Home Assistant set comes back as it was set; one set elsewhere maps
// across and back to itself, and the dimmest is never black.
TEST(HomeAssistantState, BrightnessGoesRoundUnchanged) {
  for (int brightness = 1; brightness <= 255; brightness++) {
    _LightMemory memory;
    std::string cause;
    const std::string payload = "{\"brightness\":" + std::to_string(brightness) + "}";
    ASSERT_EQ(Translated(payload, Control(true, 100), memory, cause).size(), 1u);
    const _ControlStatus now = Control(true, PercentOfBrightness(brightness));
    ASSERT_GE(now.brightness, 1) << brightness;
    EXPECT_EQ(Parsed(LightStateJson(now, memory)).Find("brightness")->Number(), brightness);
  }
  for (int percent = 1; percent <= 100; percent++) {
    const int brightness = BrightnessOfPercent(percent);
    EXPECT_GE(brightness, 1);
    EXPECT_EQ(PercentOfBrightness(brightness), percent) << brightness;
    _LightMemory memory;
    EXPECT_EQ(Parsed(LightStateJson(Control(true, percent), memory)).Find("brightness")->Number(),
              brightness);
  }
  // A change elsewhere after MQTT's own is shown as it maps.
  _LightMemory memory;
  std::string cause;
  Translated(R"({"brightness":200})", Control(true, 100), memory, cause);
  EXPECT_EQ(Parsed(LightStateJson(Control(true, 40), memory)).Find("brightness")->Number(), 102);
}

std::vector<std::string> Keys(const CJsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.Members())
    keys.push_back(m.first);
  return keys;
}

TEST(HomeAssistantDiscovery, ConfigsNameTheTopicsTheDeviceAndTheOrigin) {
  _MqttNames names;
  names.id = "living.room";
  names.prefix = "homeassistant";
  names.version = "1.4";
  names.supportUrl = "https://halovane.example/support";
  names.pageUrl = "http://box:8080/";
  EXPECT_EQ(names.LightConfigTopic(), "homeassistant/light/halovane_living_room/lights/config");
  EXPECT_EQ(names.SwitchConfigTopic("tv.left"),
            "homeassistant/switch/halovane_living_room/tv_left/config");
  EXPECT_EQ(names.SwitchConfigTopic("tv-left"),
            "homeassistant/switch/halovane_living_room/tv-left/config");
  EXPECT_EQ(names.SwitchConfigs(), "homeassistant/switch/halovane_living_room/+/config");

  const CJsonValue light = Parsed(LightConfigJson(names, Control(true, 100).effects));
  // Every key, each as Home Assistant's JSON light documents it.
  EXPECT_THAT(
      Keys(light),
      ElementsAreArray({"schema", "name", "unique_id", "availability_topic", "payload_available",
                        "payload_not_available", "qos", "device", "origin", "command_topic",
                        "state_topic", "brightness", "brightness_scale", "supported_color_modes",
                        "transition", "flash", "effect", "effect_list"}));
  EXPECT_EQ(light.Find("schema")->String(), "json");
  EXPECT_EQ(light.Find("command_topic")->String(), "halovane/living.room/set");
  EXPECT_EQ(light.Find("state_topic")->String(), "halovane/living.room/state");
  EXPECT_EQ(light.Find("availability_topic")->String(), "halovane/living.room/availability");
  EXPECT_EQ(light.Find("brightness_scale")->Number(), 255);
  EXPECT_TRUE(light.Find("brightness")->Bool());
  EXPECT_TRUE(light.Find("transition")->Bool());
  EXPECT_FALSE(light.Find("flash")->Bool());
  EXPECT_TRUE(light.Find("effect")->Bool());
  ASSERT_EQ(light.Find("supported_color_modes")->Items().size(), 1u);
  EXPECT_EQ(light.Find("supported_color_modes")->Items()[0].String(), "rgb");
  std::vector<std::string> effects;
  for (const CJsonValue& e : light.Find("effect_list")->Items())
    effects.push_back(e.String());
  EXPECT_THAT(effects, ElementsAreArray({"ambient", "rainbow", "candle"}));
  const CJsonValue* device = light.Find("device");
  ASSERT_TRUE(device);
  EXPECT_THAT(Keys(*device), ElementsAreArray({"identifiers", "name", "model", "manufacturer",
                                               "sw_version", "configuration_url"}));
  EXPECT_EQ(device->Find("identifiers")->Items()[0].String(), "halovane_living_room");
  EXPECT_EQ(device->Find("sw_version")->String(), "1.4");
  EXPECT_EQ(device->Find("configuration_url")->String(), "http://box:8080/");
  const CJsonValue* origin = light.Find("origin");
  ASSERT_TRUE(origin);
  EXPECT_THAT(Keys(*origin), ElementsAreArray({"name", "sw_version", "support_url"}));
  EXPECT_EQ(origin->Find("support_url")->String(), "https://halovane.example/support");

  const CJsonValue sw = Parsed(SwitchConfigJson(names, "tv.left"));
  EXPECT_EQ(sw.Find("command_topic")->String(), "halovane/living.room/device/tv.left/set");
  EXPECT_EQ(sw.Find("state_topic")->String(), "halovane/living.room/device/tv.left/state");
  EXPECT_NE(sw.Find("unique_id")->String(), light.Find("unique_id")->String());
  EXPECT_EQ(sw.Find("device")->Find("identifiers")->Items()[0].String(), "halovane_living_room");
  EXPECT_TRUE(sw.Find("origin"));
  // '-' is a discovery id's own: "tv-left" and "tv_left" are two switches.
  EXPECT_NE(Parsed(SwitchConfigJson(names, "tv-left")).Find("unique_id")->String(),
            Parsed(SwitchConfigJson(names, "tv_left")).Find("unique_id")->String());

  // Neither a page only this machine reaches nor a support address nobody gave.
  names.pageUrl.clear();
  names.supportUrl.clear();
  const CJsonValue bare = Parsed(LightConfigJson(names, {}));
  EXPECT_FALSE(bare.Find("device")->Find("configuration_url"));
  EXPECT_THAT(Keys(*bare.Find("origin")), ElementsAreArray({"name", "sw_version"}));
}

TEST(HomeAssistantTopics, TheDeviceOfEachTopic) {
  _MqttNames names;
  names.id = "living.room";
  names.prefix = "homeassistant";
  EXPECT_EQ(names.DeviceOfSet("halovane/living.room/device/tv.left/set"), "tv.left");
  EXPECT_EQ(names.DeviceOfState("halovane/living.room/device/tv.left/state"), "tv.left");
  EXPECT_EQ(names.DiscoveryIdOfSwitch("homeassistant/switch/halovane_living_room/tv-l/config"),
            "tv-l");
  for (const char* other : {"halovane/living.room/set", "halovane/living.room/device//set",
                            "halovane/living.room/device/a/b/set", "halovane/x/device/tv/set",
                            "halovane/living.room/device/tv/state"})
    EXPECT_EQ(names.DeviceOfSet(other), "") << other;
  for (const char* other : {"homeassistant/switch/halovane_other/tv/config",
                            "homeassistant/light/halovane_living_room/lights/config",
                            "homeassistant/switch/halovane_living_room/a/b/config"})
    EXPECT_EQ(names.DiscoveryIdOfSwitch(other), "") << other;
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
