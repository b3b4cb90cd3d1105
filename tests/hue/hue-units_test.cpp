// The Hue device's pieces that need no bridge: HTTP replies as they come, the bridge's
// answers to pairing and to the list of areas, which lights each channel shows, the
// stream's messages byte by byte, the keys file, and the device line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config.h"
#include "https.h"
#include "hue/hue-clip.h"
#include "hue/hue-keys.h"
#include "hue/hue-map.h"
#include "hue/hue-stream.h"
#include "process.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

TEST(HttpReply, AsItComes) {
  struct {
    const char* data;
    bool ended;
    int whole;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 1, "hello"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, 0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, -1, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n",
       false, 1, "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nl", false, 0, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, -1, ""},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end", false, 0, ""},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end", true, 1, "until the end"},
      {"HTTP/1.1 200 OK\r\nContent-Len", false, 0, ""},
      {"SSH-2.0-OpenSSH\r\n\r\n", false, -1, ""},
  };
  for (const auto& c : cases) {
    _HttpReply reply;
    std::string error;
    EXPECT_EQ(ParseHttpReply(c.data, c.ended, reply, error), c.whole) << c.data;
    if (c.whole == 1) {
      EXPECT_EQ(reply.body, c.body) << c.data;
    }
    if (c.whole == -1) {
      EXPECT_FALSE(error.empty()) << c.data;
    }
  }
  _HttpReply reply;
  std::string error;
  ASSERT_EQ(ParseHttpReply("HTTP/1.1 403 Forbidden\r\nHue-Application-Id:  abc \r\n"
                           "Content-Length: 0\r\n\r\n",
                           false, reply, error),
            1);
  EXPECT_EQ(reply.status, 403);
  ASSERT_NE(reply.Header("hue-application-id"), nullptr);
  EXPECT_EQ(*reply.Header("hue-application-id"), "abc");
}

TEST(HuePairing, TheBridgesAnswers) {
  std::string key, client, error;
  EXPECT_EQ(ParsePairing("[{\"success\":{\"username\":\"abcDEF123\",\"clientkey\":"
                         "\"00112233445566778899AABBCCDDEEFF\"}}]",
                         key, client, error),
            1);
  EXPECT_EQ(key, "abcDEF123");
  EXPECT_EQ(client, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(ParsePairing("[{\"error\":{\"type\":101,\"address\":\"\",\"description\":\"link "
                         "button not pressed\"}}]",
                         key, client, error),
            0);
  const char* refused[] = {
      "[{\"error\":{\"type\":7,\"address\":\"/devicetype\",\"description\":\"invalid value\"}}]",
      "[{\"success\":{\"username\":\"abc\"}}]",  // no client key: an old bridge
      "[{\"success\":{\"username\":\"a\\r\\nb\",\"clientkey\":\"00112233445566778899AABBCCDDEEFF\"}"
      "}]",
      "{\"not\":\"a list\"}", "[]"};
  for (const char* body : refused) {
    error.clear();
    EXPECT_EQ(ParsePairing(body, key, client, error), -1) << body;
    EXPECT_FALSE(error.empty()) << body;
  }
  EXPECT_EQ(HueDeviceType("tv"), "halovane#tv");
  EXPECT_EQ(HueDeviceType(std::string(60, 'x')).size(), 40u);
}

const char* kAreas =
    "{\"errors\":[],\"data\":["
    "{\"id\":\"5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b\",\"metadata\":{\"name\":\"TV area\"},"
    "\"configuration_type\":\"screen\",\"status\":\"inactive\",\"channels\":["
    "{\"channel_id\":0,\"position\":{\"x\":-0.8,\"y\":0.5,\"z\":0.1},\"members\":[]},"
    "{\"channel_id\":3,\"position\":{\"x\":0.8,\"y\":0.5,\"z\":0.1},\"members\":[]}]},"
    "{\"id\":\"0b0c0d0e-1111-2222-3333-444455556666\",\"metadata\":{\"name\":\"Kitchen\"},"
    "\"configuration_type\":\"music\",\"status\":\"active\","
    "\"active_streamer\":{\"rid\":\"other-app\",\"rtype\":\"auth_v1\"},\"channels\":[]},"
    "{\"id\":\"../../api\",\"metadata\":{\"name\":\"not an id\"},\"channels\":[]}]}";

TEST(HueAreas, ReadAndFound) {
  std::vector<_HueArea> areas;
  std::string error;
  ASSERT_TRUE(ParseAreas(kAreas, areas, error)) << error;
  ASSERT_EQ(areas.size(), 2u);  // the one whose id is no UUID is left out
  EXPECT_EQ(areas[0].name, "TV area");
  EXPECT_EQ(areas[0].type, "screen");
  EXPECT_FALSE(areas[0].active);
  ASSERT_EQ(areas[0].channels.size(), 2u);
  EXPECT_EQ(areas[0].channels[1].id, 3);
  EXPECT_DOUBLE_EQ(areas[0].channels[1].x, 0.8);
  EXPECT_DOUBLE_EQ(areas[0].channels[1].z, 0.1);
  EXPECT_TRUE(areas[1].active);
  EXPECT_EQ(areas[1].streamer, "other-app");

  EXPECT_EQ(FindArea(areas, "0b0c0d0e-1111-2222-3333-444455556666"), &areas[1]);
  EXPECT_EQ(FindArea(areas, "tv_AREA"), &areas[0]);
  EXPECT_EQ(FindArea(areas, "TV"), nullptr);
  EXPECT_EQ(AreaWord("TV area"), "TV_area");
  EXPECT_FALSE(ParseAreas("{\"errors\":[]}", areas, error));
  EXPECT_FALSE(ParseAreas("<html>", areas, error));
}

// Four lights, one in the middle of each edge, 0 to 1 of the picture, y downwards.
_HueConfig Edges() {
  _HueConfig c;
  c.centres = {{0.05, 0.5}, {0.95, 0.5}, {0.5, 0.05}, {0.5, 0.95}};  // left, right, top, bottom
  return c;
}

TEST(HueMap, ChannelsTakeTheNearestLights) {
  struct {
    double x, z;
    std::vector<int> lights;
  } cases[] = {
      {-1, 0, {0}},         {1, 0, {1}},    {0, 1, {2}},
      {0, -1, {3}},         {-0.2, 0, {0}},  // near the middle still goes out to its edge
      {0, 0, {0, 1, 2, 3}},                  // the very middle: all of them
      {1, 1, {1, 2}},  // the corner: nearest is between the right and the top, none within reach
  };
  for (const auto& c : cases) {
    _HueChannel channel;
    channel.x = c.x;
    channel.z = c.z;
    const std::vector<std::vector<int>> map = MapHueChannels({channel}, Edges());
    ASSERT_EQ(map.size(), 1u);
    if (c.lights.size() == 2)  // equally near: either one alone
      EXPECT_THAT(c.lights, testing::Contains(map[0].at(0))) << c.x << "," << c.z;
    else
      EXPECT_EQ(map[0], c.lights) << c.x << "," << c.z;
  }
  // A channel named in the line takes its lights, whatever its place.
  _HueConfig named = Edges();
  named.channels[7] = {3, 3, 0};
  _HueChannel seven;
  seven.id = 7;
  seven.x = 1;
  EXPECT_THAT(MapHueChannels({seven}, named), ElementsAre(ElementsAre(3, 3, 0)));
}

TEST(HueMap, AStripRoundTheScreen) {
  // Ten lights along the top, left to right: a channel at the top left takes those within a
  // quarter of the screen of its place on the edge, x 0.2.
  _HueConfig c;
  for (int i = 0; i < 10; i++)
    c.centres.emplace_back(0.05 + i * 0.1, 0.05);
  _HueChannel topLeft;
  topLeft.x = -0.6;
  topLeft.z = 1;  // on the top edge, a fifth of the way in
  const std::vector<int> lights = MapHueChannels({topLeft}, c).at(0);
  EXPECT_THAT(lights, ElementsAre(0, 1, 2, 3));
}

TEST(HueStream, TheMessageByteByByte) {
  const std::string id = "5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b";
  std::vector<uint8_t> m = HueStreamMessage(id, 2);
  ASSERT_EQ(m.size(), 52u + 14u);
  SetHueSequence(m, 9);
  protocol::_Rgb c;
  c.r = 0xff;
  c.g = 0x80;
  c.b = 0x01;
  SetHueChannel(m, 1, 12, c);
  const std::string bytes(m.begin(), m.end());
  EXPECT_EQ(bytes.substr(0, 16), std::string("HueStream\x02\x00\x09\x00\x00\x00\x00", 16));
  EXPECT_EQ(bytes.substr(16, 36), id);
  EXPECT_EQ(bytes.substr(52, 7), std::string(7, '\0'));
  EXPECT_EQ(bytes.substr(59), std::string("\x0c\xff\xff\x80\x80\x01\x01", 7));
}

TEST(HueKeys, KeptReadableByTheServerAlone) {
  CTempDir dir;
  const std::string path = HueKeysPath(dir.File("state"));
  EXPECT_EQ(path, dir.File("hue-bridges"));
  EXPECT_EQ(HueKeysPath(""), "");
  std::vector<_HueKeys> bridges;
  std::string error;
  ASSERT_TRUE(LoadHueKeys(path, bridges, error)) << error;  // none yet
  EXPECT_TRUE(bridges.empty());

  _HueKeys a = {"192.168.1.2:443", "key-a", "00112233445566778899aabbccddeeff", "id-a", "aa"};
  _HueKeys b = {"[fe80::1]:443", "key-b", "ffeeddccbbaa99887766554433221100", "id-b", "bb"};
  ASSERT_TRUE(SaveHueKeys(path, a, error)) << error;
  ASSERT_TRUE(SaveHueKeys(path, b, error)) << error;
  a.applicationKey = "key-a2";
  ASSERT_TRUE(SaveHueKeys(path, a, error)) << error;  // paired again: replaced
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_TRUE(LoadHueKeys(path, bridges, error)) << error;
  ASSERT_EQ(bridges.size(), 2u);
  const _HueKeys* found = FindHueKeys(bridges, "192.168.1.2:443");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->applicationKey, "key-a2");
  EXPECT_EQ(FindHueKeys(bridges, BridgeName("fe80::1", 443))->clientKey,
            "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(FindHueKeys(bridges, "192.168.1.3:443"), nullptr);

  WriteFile(path, "{\"bridges\":[{\"bridge\":\"x\"}]}");
  EXPECT_FALSE(LoadHueKeys(path, bridges, error));
  EXPECT_THAT(error, HasSubstr("applicationKey"));
}

const char* kLights =
    "light left 0 0.25 0.1 0.75\nlight right 0.9 0.25 1 0.75\nlight top 0.25 0 0.75 0.1\n";

TEST(HueDeviceLine, KeysAndDefaults) {
  _Config config;
  std::string error;
  ASSERT_TRUE(ParseConfig(std::string(kLights) +
                              "device lamps hue 192.168.1.2 area=TV_area lights=left,right "
                              "channel-4=top,left channel-0=right\n",
                          "f", config, error))
      << error;
  const _DeviceConfig& d = config.devices.at(0);
  EXPECT_EQ(d.host, "192.168.1.2");
  EXPECT_EQ(d.port, 443);
  EXPECT_EQ(d.hue.streamPort, 2100);
  EXPECT_EQ(d.hue.area, "TV_area");
  EXPECT_EQ(d.rate, 50);
  // top joins the device's lights, as its third LED.
  EXPECT_THAT(d.leds, ElementsAre(0, 1, 2));
  EXPECT_THAT(d.hue.channels.at(4), ElementsAre(2, 0));
  EXPECT_THAT(d.hue.channels.at(0), ElementsAre(1));
  ASSERT_EQ(d.hue.centres.size(), 3u);
  EXPECT_DOUBLE_EQ(d.hue.centres[2].first, 0.5);
  EXPECT_DOUBLE_EQ(d.hue.centres[2].second, 0.05);

  ASSERT_TRUE(ParseConfig(std::string(kLights) +
                              "device lamps hue [fe80::2]:8443 area=5f2a3c1e-8b7d-4e6f-9a0b-"
                              "1c2d3e4f5a6b stream-port=2200 rate=25\n",
                          "f", config, error))
      << error;
  EXPECT_EQ(config.devices.at(0).port, 8443);
  EXPECT_EQ(config.devices.at(0).hue.streamPort, 2200);
  EXPECT_EQ(config.devices.at(0).rate, 25);
}

TEST(HueDeviceLine, Refused) {
  struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"device lamps hue 192.168.1.2", "needs area="},
      {"device lamps hue 192.168.1.2 area=TV order=grb", "leave order and white out"},
      {"device lamps hue 192.168.1.2 area=TV channel-256=top", "unknown key \"channel-256\""},
      {"device lamps hue 192.168.1.2 area=TV channel-1=nowhere", "no light \"nowhere\""},
      {"device lamps hue 192.168.1.2 area=TV stream-port=0", "stream-port \"0\""},
      {"device lamps hue 192.168.1.2 area=TV timeout=2", "unknown key \"timeout\" for hue"},
      {"device lamps wled 192.168.1.2 area=TV", "unknown key \"area\" for wled"},
      {"device lamps hue 192.168.1.2:x area=TV", "bad address"},
  };
  for (const auto& c : cases) {
    _Config config;
    std::string error;
    EXPECT_FALSE(ParseConfig(std::string(kLights) + c.line + "\n", "f", config, error)) << c.line;
    EXPECT_THAT(error, HasSubstr(c.says)) << c.line;
  }
}

}  // namespace
