// A new lights file in place of the old: written as it came with the old one kept, or
// not at all (a stale tag, a wrong line, a setting only the machine's file may change,
// a folder the server may not write), in a real folder of its own.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config-file.h"
#include "process.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const char* kOld = "# the strip\nlayout top=2 right=1 bottom=2 left=1\n";

class ConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.File("lights.conf");
    WriteFile(m_path, kOld);
  }

  EConfigSave Save(const std::string& text, const std::string& ifMatch = "") {
    return SaveConfigText(m_path, text, ifMatch, m_messages);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* d = opendir(m_dir.Path().c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  CTempDir m_dir;
  std::string m_path;
  std::vector<std::string> m_messages;
};

TEST_F(ConfigFile, AGoodFileIsWrittenAsItCameAndTheOldOneKept) {
  chmod(m_path.c_str(), 0640);
  const std::string next =
      "# the strip, fed at the bottom\r\nlayout top=2 right=1 bottom=2 left=1 offset=1\r\n\r\n"
      "# caf\xc3\xa9\n";
  ASSERT_EQ(Save(next, ConfigTag(kOld)), EConfigSave::kSaved) << testing::PrintToString(m_messages);
  EXPECT_EQ(ReadFile(m_path), next);
  EXPECT_EQ(ReadFile(m_path + ".bak"), kOld);
  struct stat s;
  ASSERT_EQ(stat(m_path.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0640u);
  EXPECT_THAT(Files(), ElementsAre("lights.conf", "lights.conf.bak"));
}

TEST_F(ConfigFile, ThroughALinkTheFileItNamesIsWritten) {
  ASSERT_EQ(mkdir(m_dir.File("real").c_str(), 0755), 0);
  const std::string real = m_dir.File("real/lights.conf");
  ASSERT_EQ(rename(m_path.c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink("real/lights.conf", m_path.c_str()), 0);
  const std::string next = std::string(kOld) + "fade 0\n";
  ASSERT_EQ(Save(next), EConfigSave::kSaved);
  struct stat s;
  ASSERT_EQ(lstat(m_path.c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(ReadFile(real), next);
  EXPECT_EQ(ReadFile(real + ".bak"), kOld);
}

TEST_F(ConfigFile, NothingIsWrittenForAStaleTagOrAWrongFile) {
  const std::string next = std::string(kOld) + "fade 0\n";
  EXPECT_EQ(Save(next, ConfigTag(next)), EConfigSave::kStale);
  EXPECT_THAT(m_messages, ElementsAre(HasSubstr("changed since it was read")));
  EXPECT_EQ(Save(std::string(kOld) + "rate 0\nlight x 0 0 2 1\n"), EConfigSave::kBad);
  EXPECT_THAT(m_messages,
              ElementsAre(m_path + ":3: rate is \"rate N\", N frames per second 1 to 200",
                          HasSubstr(m_path + ":4: light \"x\": right \"2\"")));
  EXPECT_EQ(Save(""), EConfigSave::kBad);
  EXPECT_THAT(m_messages, ElementsAre(m_path + ": no lights configured"));
  EXPECT_EQ(ReadFile(m_path), kOld);
  EXPECT_THAT(Files(), ElementsAre("lights.conf"));
  // A file on the machine that reads wrong itself is mended there first.
  WriteFile(m_path, std::string(kOld) + "rate x\n");
  EXPECT_EQ(Save(next), EConfigSave::kBad);
  EXPECT_THAT(m_messages, ElementsAre(HasSubstr("the file on the machine has errors")));
}

TEST(ConfigTag, NamesTheBytesAndMatchesAsIfMatchSays) {
  const std::string tag = ConfigTag("a");
  EXPECT_EQ(tag, ConfigTag("a"));
  EXPECT_NE(tag, ConfigTag("a\n"));
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  EXPECT_TRUE(TagMatches("", tag));
  EXPECT_TRUE(TagMatches("*", tag));
  EXPECT_TRUE(TagMatches("\"x\", " + tag, tag));
  EXPECT_FALSE(TagMatches("\"x\"", tag));
  EXPECT_FALSE(TagMatches("W/" + tag, tag));  // a weak tag never matches a write
}

struct _GuardCase {
  const char* name;
  const char* now;      // after the lights
  const char* next;     // the same
  const char* refused;  // empty: allowed
};

class GuardedSettings : public ConfigFile, public testing::WithParamInterface<_GuardCase> {};

TEST_P(GuardedSettings, StayAsTheMachinesFileHasThem) {
  const std::string lights = kOld;
  WriteFile(m_path, lights + GetParam().now);
  const EConfigSave result = Save(lights + GetParam().next);
  if (!*GetParam().refused) {
    EXPECT_EQ(result, EConfigSave::kSaved) << testing::PrintToString(m_messages);
    return;
  }
  EXPECT_EQ(result, EConfigSave::kBad);
  ASSERT_EQ(m_messages.size(), 1u) << testing::PrintToString(m_messages);
  EXPECT_THAT(m_messages[0], HasSubstr(GetParam().refused));
  EXPECT_THAT(m_messages[0], HasSubstr("edit the lights file on the machine itself for that"));
  EXPECT_EQ(ReadFile(m_path), lights + GetParam().now);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedSettings,
    testing::Values(
        _GuardCase{"TokenAdded", "", "http-token token\n",
                   ":3: http-token names a file on the server ("},
        _GuardCase{"TokenChanged", "http-token token\n", "http-token other\n",
                   "other), which a change from the page or halovanectl may not add or change"},
        _GuardCase{"TokenRemoved", "http-token token\n", "",
                   "lights.conf: http-token names a file on the server"},
        _GuardCase{"TokenMoved", "http-token token\n", "fade 0\nhttp-token token\n", ""},
        _GuardCase{"MqttPasswordFile", "mqtt broker user=u password-file=pw\n",
                   "mqtt broker user=u password-file=/etc/shadow\n",
                   ":3: mqtt's password-file names a file on the server (/etc/shadow)"},
        _GuardCase{"MqttCertificate", "mqtt broker\n", "mqtt broker tls-ca=/etc/ca.pem\n",
                   ":3: mqtt's tls-ca names a file"},
        _GuardCase{"MqttBrokerMayChange", "mqtt broker user=u password-file=pw\n",
                   "mqtt other.lan user=v password-file=pw\n", ""},
        _GuardCase{"SerialAdded", "", "device strip adalight /dev/ttyUSB0\n",
                   ":3: a serial device names a device node on the server (/dev/ttyUSB0)"},
        _GuardCase{"SerialMoved", "device strip adalight /dev/ttyUSB0\n",
                   "device strip adalight /dev/ttyACM0\n", "(/dev/ttyACM0)"},
        _GuardCase{"SerialRemoved", "device strip adalight /dev/ttyUSB0\n",
                   "device strip wled 10.0.0.5\n", "may not remove"},
        // A serial device may be calibrated, renamed and given other lights.
        _GuardCase{"SerialCalibrated", "device strip adalight /dev/ttyUSB0\n",
                   "device sofa adalight /dev/ttyUSB0 gamma=2.2 red=0.9 lights=top-2..top-1\n",
                   ""}),
    [](const testing::TestParamInfo<_GuardCase>& info) { return info.param.name; });

// Asked as the user the server runs as: root may write anything, so a user without
// rights here stands for the service of a package.
bool WritableAsNobody(const std::string& path, std::string& why) {
  int pipes[2];
  if (pipe(pipes) != 0)
    return true;
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    std::string reason;
    const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && ConfigWritable(path, reason);
    const std::string answer = (ok ? "1" : "0") + reason;
    (void)!write(pipes[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipes[1]);
  char buffer[512];
  const ssize_t n = read(pipes[0], buffer, sizeof buffer);
  close(pipes[0]);
  waitpid(child, nullptr, 0);
  why = n > 1 ? std::string(buffer + 1, static_cast<size_t>(n - 1)) : "";
  return n > 0 && buffer[0] == '1';
}

TEST_F(ConfigFile, WritableOrWhyNot) {
  std::string why;
  EXPECT_TRUE(ConfigWritable(m_path, why)) << why;
  if (geteuid() == 0) {
    chmod(m_dir.Path().c_str(), 0755);
    EXPECT_FALSE(WritableAsNobody(m_path, why));
  } else {
    chmod(m_dir.Path().c_str(), 0555);
    EXPECT_FALSE(ConfigWritable(m_path, why));
    EXPECT_EQ(Save(std::string(kOld) + "fade 0\n"), EConfigSave::kUnwritable);
    chmod(m_dir.Path().c_str(), 0755);
  }
  EXPECT_EQ(why, "the server may not write " + m_dir.Path() + ": Permission denied");
}

}  // namespace
