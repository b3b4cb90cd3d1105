// The mqtt and announce lines of the lights file, and the password file's rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "announce.h"
#include "cause-log.h"
#include "config.h"
#include "host-name.h"
#include "mqtt-config.h"
#include "process.h"

using testing::HasSubstr;

namespace {

bool Parse(const std::string& lines, _Config& config, std::string& error) {
  return ParseConfig("light a 0 0 1 1\n" + lines, "lights.conf", config, error);
}

TEST(MqttLine, KeysAndDefaults) {
  struct _Case {
    const char* line;
    const char* host;
    int port;
    const char* id;
    const char* prefix;
  } cases[] = {
      {"mqtt broker.lan", "broker.lan", 1883, "", "homeassistant"},
      {"mqtt 10.0.0.2:1884 id=tv-room", "10.0.0.2", 1884, "tv-room", "homeassistant"},
      {"mqtt broker tls-ca=/etc/ssl/ca.pem", "broker", 8883, "", "homeassistant"},
      {"mqtt broker:8884 tls-ca=/ca.pem", "broker", 8884, "", "homeassistant"},
      {"mqtt [::1] prefix=", "::1", 1883, "", ""},
      {"mqtt [fd00::5]:1900 prefix=ha/discovery", "fd00::5", 1900, "", "ha/discovery"},
  };
  for (const _Case& c : cases) {
    _Config config;
    std::string error;
    ASSERT_TRUE(Parse(std::string(c.line) + "\n", config, error)) << c.line << ": " << error;
    EXPECT_TRUE(config.mqtt.enabled);
    EXPECT_EQ(config.mqtt.host, c.host) << c.line;
    EXPECT_EQ(config.mqtt.Port(), c.port) << c.line;
    EXPECT_EQ(config.mqtt.id, c.id) << c.line;
    EXPECT_EQ(config.mqtt.prefix, c.prefix) << c.line;
  }
  _Config config;
  std::string error;
  ASSERT_TRUE(Parse("mqtt b user=hal password-file=/etc/halovane/mqtt.pw\n", config, error));
  EXPECT_EQ(config.mqtt.user, "hal");
  EXPECT_EQ(config.mqtt.passwordFile, "/etc/halovane/mqtt.pw");
  ASSERT_TRUE(Parse("", config, error));
  EXPECT_FALSE(config.mqtt.enabled);
  EXPECT_EQ(config.announce, -1);
}

TEST(MqttLine, MistakesAreRefusedWithTheLine) {
  struct _Case {
    const char* lines;
    const char* says;
  } cases[] = {
      {"mqtt\n", "mqtt is \"mqtt HOST"},   {"mqtt b:0\n", "mqtt is"},
      {"mqtt b:70000\n", "mqtt is"},       {"mqtt ::1\n", "mqtt is"},
      {"mqtt b id=a/b\n", "id \"a/b\""},   {"mqtt b id=a+b\n", "id \"a+b\""},
      {"mqtt b id=\n", "id \"\""},         {"mqtt b prefix=home/#\n", "prefix"},
      {"mqtt b prefix=home/\n", "prefix"}, {"mqtt b colour=red\n", "unknown key \"colour\""},
      {"mqtt b user\n", "not KEY=VALUE"},  {"mqtt b password-file=/pw\n", "needs user="},
      {"mqtt b\nmqtt c\n", "given twice"}, {"announce maybe\n", "announce is"},
  };
  for (const _Case& c : cases) {
    _Config config;
    std::string error;
    EXPECT_FALSE(Parse(c.lines, config, error)) << c.lines;
    EXPECT_THAT(error, HasSubstr(c.says)) << c.lines;
    EXPECT_THAT(error, HasSubstr("lights.conf:")) << c.lines;
  }
}

TEST(AnnounceLine, OnAndOff) {
  _Config config;
  std::string error;
  ASSERT_TRUE(Parse("announce off\n", config, error)) << error;
  EXPECT_EQ(config.announce, 0);
  ASSERT_TRUE(Parse("announce on\n", config, error)) << error;
  EXPECT_EQ(config.announce, 1);
}

TEST(AnnounceLine, OnlyWhatOtherMachinesReachIsAnnounced) {
  for (const char* local : {"127.0.0.1:24817", "127.0.1.1:8080", "[::1]:8080"})
    EXPECT_TRUE(LoopbackOnly(local)) << local;
  for (const char* lan : {"0.0.0.0:24817", "[::]:8080", "192.168.1.5:8080", "[fd00::1]:80"})
    EXPECT_FALSE(LoopbackOnly(lan)) << lan;
}

TEST(MqttPasswordFile, FirstLineAndOnlyWhenOthersCannotReadIt) {
  CTempDir dir;
  const std::string path = dir.File("pw");
  WriteFile(path, "s3cret\r\nsecond line\n");
  std::string password, error;
  for (mode_t mode : {0600, 0640, 0400}) {
    chmod(path.c_str(), mode);
    EXPECT_TRUE(ReadPasswordFile(path, password, error)) << std::oct << mode << ": " << error;
    EXPECT_EQ(password, "s3cret");
  }
  for (mode_t mode : {0604, 0644, 0666, 0602}) {
    chmod(path.c_str(), mode);
    EXPECT_FALSE(ReadPasswordFile(path, password, error)) << std::oct << mode;
    EXPECT_THAT(error,
                HasSubstr(mode & S_IROTH ? "may be read by anyone" : "may be changed by anyone"));
  }
  EXPECT_FALSE(ReadPasswordFile(dir.File("missing"), password, error));
  EXPECT_THAT(error, HasSubstr("missing"));
  EXPECT_FALSE(ReadPasswordFile(dir.Path(), password, error));
  WriteFile(path, "\nsecond\n");
  chmod(path.c_str(), 0600);
  EXPECT_FALSE(ReadPasswordFile(path, password, error));
  EXPECT_THAT(error, HasSubstr("empty"));
}

TEST(MqttId, TheHostNameMakesAUsableId) {
  EXPECT_TRUE(ValidMqttId(DefaultMqttId())) << DefaultMqttId();
  EXPECT_EQ(DefaultMqttId().find('.'), std::string::npos);
}

// Home Assistant's link to the web view: where others reach it, and by a name they can
// use where it listens on every address.
TEST(MqttPageLink, OnlyWhereOthersReachThePage) {
  const std::string host = HostName();
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:8080", ""},
      {"[::1]:8080", ""},
      {"", ""},
      {"192.168.1.5:8080", "http://192.168.1.5:8080/"},
      {"[fd00::5]:80", "http://[fd00::5]:80/"},
      {"0.0.0.0:8080", "http://" + host + ":8080/"},
      {"[::]:8081", "http://" + host + ":8081/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigurationUrl(c.first), c.second) << c.first;
}

TEST(CauseLog, EachCauseOnceAMinute) {
  CCauseLog log("test: ");
  const int64_t second = 1000000;
  EXPECT_TRUE(log.Report("a", "a first", 0));
  EXPECT_FALSE(log.Report("a", "a again", 1 * second));
  EXPECT_TRUE(log.Report("b", "b first", 2 * second));
  EXPECT_FALSE(log.Report("a", "a again", 59 * second));
  EXPECT_TRUE(log.Report("a", "a after a minute", 61 * second));
  EXPECT_FALSE(log.Report("b", "b again", 61 * second));
}

}  // namespace
