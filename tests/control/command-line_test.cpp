// halovanectl's command line as users type it: options anywhere, colours with a '#',
// and what each line becomes for the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command-line.h"

namespace {

struct Line {
  std::vector<std::string> words;  // after "halovanectl"
  const char* json;                // what is sent
  bool printJson;
};

class CtlLine : public testing::TestWithParam<Line> {};

bool Parse(std::vector<std::string> words, _CtlArgs& args, std::string& error) {
  words.insert(words.begin(), "halovanectl");
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(&w[0]);
  return ParseCtlArgs(static_cast<int>(argv.size()), argv.data(), args, error);
}

TEST_P(CtlLine, BecomesTheCommand) {
  _CtlArgs args;
  std::string error;
  ASSERT_TRUE(Parse(GetParam().words, args, error)) << error;
  EXPECT_EQ(CommandJson(args.command), GetParam().json);
  EXPECT_EQ(args.json, GetParam().printJson);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CtlLine,
    testing::Values(
        Line{{"status", "--json"}, "{\"command\":\"status\"}", true},
        Line{{"brightness", "40", "--json"}, "{\"command\":\"brightness\",\"percent\":40}", true},
        Line{{"colour", "#ff8800"},
             "{\"command\":\"colour\",\"rgb\":\"ff8800\",\"priority\":64,\"seconds\":0}",
             false},
        Line{{"-p", "3", "--json", "colour", "red", "-t", "1.5"},
             "{\"command\":\"colour\",\"rgb\":\"ff0000\",\"priority\":3,\"seconds\":1.5}",
             true},
        Line{{"effect", "-t", "2", "chase", "colour=red"},
             "{\"command\":\"effect\",\"name\":\"chase\",\"params\":{\"colour\":\"red\"},"
             "\"priority\":64,\"seconds\":2}",
             false},
        Line{{"clear", "--json", "-p", "0"}, "{\"command\":\"clear\",\"priority\":0}", true},
        // Given twice, the last counts.
        Line{{"colour", "-p", "3", "red", "-t", "5", "-p", "4"},
             "{\"command\":\"colour\",\"rgb\":\"ff0000\",\"priority\":4,\"seconds\":5}",
             false},
        // After "--" a word is the command's, even one that looks like an option.
        Line{{"device", "--", "--json", "off"},
             "{\"command\":\"device\",\"name\":\"--json\",\"enabled\":false}",
             false}));

TEST(CtlLine, TheServerAndHelpAreTakenAnywhere) {
  _CtlArgs args;
  std::string error;
  ASSERT_TRUE(Parse({"status", "-s", "[::1]:9000"}, args, error)) << error;
  EXPECT_EQ(args.host, "::1");
  EXPECT_EQ(args.port, 9000);
  _CtlArgs help;
  ASSERT_TRUE(Parse({"colour", "--help"}, help, error)) << error;
  EXPECT_TRUE(help.help);
}

struct BadLine {
  std::vector<std::string> words;
  const char* error;
};

class CtlBadLine : public testing::TestWithParam<BadLine> {};

TEST_P(CtlBadLine, IsAUsageErrorThatSaysWhy) {
  _CtlArgs args;
  std::string error;
  EXPECT_FALSE(Parse(GetParam().words, args, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CtlBadLine,
    testing::Values(BadLine{{"--json"}, "no command given"},
                    BadLine{{"status", "now"}, "status takes nothing more, not \"now\""},
                    BadLine{{"brightness", "-5"}, "brightness -5 is out of range"},
                    BadLine{{"brightness", "40", "50"}, "brightness takes one whole number"},
                    BadLine{{"colour", "#ff880"}, "colour \"#ff880\" is neither"},
                    BadLine{{"colour", "red", "-p"}, "-p needs a priority"},
                    BadLine{{"clear", "-t", "3"}, "clear: unexpected \"-t\""},
                    BadLine{{"status", "-s"}, "-s needs HOST[:PORT]"}));

}  // namespace
