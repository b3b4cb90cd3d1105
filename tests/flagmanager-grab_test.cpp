/*
 * Feeds command lines to CFlagManagerX11 and checks the grabber settings it stores, the error text
 * it gives and the help it prints. One parameterized body runs the interval, pixel and remaining
 * tables, and each row carries its arguments together with the complete expected outcome. A
 * refused value may already have been stored, so rows with an error also pin what the field holds
 * afterwards. Intervals that are refused for their size or for not being finite have a second
 * suite, which compares the message alone.
 */
#include "flagmanager-grab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "parse_support.h"

namespace {

// Rows fill this by position, so reordering the members changes the meaning of each table. An
// option a row leaves out is expected at its default: 0.04, 32 and false.
struct SGrabCase {
  std::vector<std::string> args;
  std::string error;
  double interval;
  int pixels;
  bool debug;
};

// Must stay in the namespace of SGrabCase, where the test framework finds it by argument lookup
// when it prints a failing row. The brackets keep word borders visible, as in [-i][0,5].
std::ostream& operator<<(std::ostream& out, const SGrabCase& c) {
  for (const std::string& a : c.args)
    out << "[" << a << "]";
  return out;
}

class GrabFlagsTest : public testing::TestWithParam<SGrabCase> {};

TEST_P(GrabFlagsTest, ReadsTheGrabberSettings) {
  const SGrabCase& c = GetParam();
  CFlagManagerX11 manager;
  EXPECT_EQ(Parse(manager, c.args), c.error);
  // Tolerates only a few units in the last place, so 0.0000005 is compared as strictly as 1e12.
  EXPECT_DOUBLE_EQ(manager.m_interval, c.interval);
  EXPECT_EQ(manager.m_pixels, c.pixels);
  EXPECT_EQ(manager.m_debug, c.debug);
}

// What a refusal leaves behind depends on how far the number was read. "abc" yields none and
// leaves 0.04, while "0,5" reads as 0 up to the comma, is stored and then refused; "1,5" passes as
// 1 the same way.
INSTANTIATE_TEST_SUITE_P(
    Interval, GrabFlagsTest,
    testing::Values(SGrabCase{{}, "", 0.04, 32, false},
                    SGrabCase{{"-i", "0.5"}, "", 0.5, 32, false},
                    SGrabCase{{"-i", "1e-2"}, "", 0.01, 32, false},
                    SGrabCase{{"-i", "2"}, "", 2.0, 32, false},
                    SGrabCase{{"-i", "0"}, "Wrong value 0 for interval", 0.0, 32, false},
                    SGrabCase{{"-i", "-1"}, "Wrong value -1 for interval", -1.0, 32, false},
                    SGrabCase{{"-i", "abc"}, "Wrong value abc for interval", 0.04, 32, false},
                    SGrabCase{{"-i", "0,5"}, "Wrong value 0,5 for interval", 0.0, 32, false},
                    SGrabCase{{"-i", "1,5"}, "", 1.0, 32, false},
                    SGrabCase{{"-i", "0.0000005"}, "", 0.0000005, 32, false},
                    SGrabCase{{"-i", "1e12"}, "", 1e12, 32, false}));

// Values the timer cannot pace with: none of them may reach it.
class UnpaceableIntervalTest : public testing::TestWithParam<const char*> {};

TEST_P(UnpaceableIntervalTest, IsRefused) {
  CFlagManagerX11 manager;
  EXPECT_EQ(Parse(manager, {"-i", GetParam()}),
            "Wrong value " + std::string(GetParam()) + " for interval");
}

// 0.0000004 and 1.000001e12 lie just outside the accepted 0.0000005 and 1e12 of the Interval
// table. nan needs its own case because every ordered comparison with it is false.
INSTANTIATE_TEST_SUITE_P(Cases, UnpaceableIntervalTest,
                         testing::Values("nan", "inf", "-inf", "1e300", "0.0000004", "1e-300",
                                         "1.000001e12", "5e12"));

// The prefix picks the base: 0x10 is 16 and 016 is octal 14. 129 is stored before it is refused,
// but a number that doesn't fit an int leaves the default 32.
INSTANTIATE_TEST_SUITE_P(
    Pixels, GrabFlagsTest,
    testing::Values(
        SGrabCase{{"-u", "1"}, "", 0.04, 1, false},
        SGrabCase{{"-u", "0"}, "Wrong value 0 for pixels", 0.04, 0, false},
        SGrabCase{{"-u", "-4"}, "Wrong value -4 for pixels", 0.04, -4, false},
        SGrabCase{{"-u", "x"}, "Wrong value x for pixels", 0.04, 32, false},
        SGrabCase{{"-u", "0x10"}, "", 0.04, 16, false},
        SGrabCase{{"-u", "016"}, "", 0.04, 14, false},
        SGrabCase{{"-u", "128"}, "", 0.04, 128, false},
        SGrabCase{{"-u", "129"}, "Wrong value 129 for pixels", 0.04, 129, false},
        // 2^32 + 1 and 2^32 + 128 wrap to grids of 1 and 128 on a 64-bit host.
        SGrabCase{{"-u", "4294967297"}, "Wrong value 4294967297 for pixels", 0.04, 32, false},
        SGrabCase{{"-u", "4294967424"}, "Wrong value 4294967424 for pixels", 0.04, 32, false}));

// -q takes an argument and changes none of these fields, whatever the word. In the last row -h
// ends the reading, so the bad -u 0 behind it goes unnoticed while the earlier -d stays.
INSTANTIATE_TEST_SUITE_P(
    Other, GrabFlagsTest,
    testing::Values(SGrabCase{{"-d"}, "", 0.04, 32, true},
                    SGrabCase{{"-q", "2"}, "", 0.04, 32, false},
                    SGrabCase{{"-q", "foo", "-d"}, "", 0.04, 32, true},
                    SGrabCase{{"-q"}, "Option qrequires an argument", 0.04, 32, false},
                    SGrabCase{{"-i"}, "Option irequires an argument", 0.04, 32, false},
                    SGrabCase{{"-u"}, "Option urequires an argument", 0.04, 32, false},
                    SGrabCase{{"-k", "1"}, "Unkown option k", 0.04, 32, false},
                    SGrabCase{{"-d", "-h", "-u", "0"}, "", 0.04, 32, true}));

TEST(CFlagManagerX11Test, ConstructorState) {
  CFlagManagerX11 manager;
  EXPECT_EQ(manager.m_optString, "p:s:o:lhfy:i:u:q:d");
  EXPECT_TRUE(manager.m_sync);
  EXPECT_EQ(manager.m_priority, 128);
  EXPECT_EQ(manager.m_port, -1);
  EXPECT_EQ(manager.m_address, nullptr);
}

TEST(CFlagManagerX11Test, SyncOffOverridesTheDefault) {
  CFlagManagerX11 manager;
  EXPECT_EQ(Parse(manager, {"-y", "off"}), "");
  EXPECT_FALSE(manager.m_sync);
}

TEST(CFlagManagerX11Test, HelpTextLineByLine) {
  // The -q entry is one line built from two adjacent literals; a comma between them would make it
  // two.
  const std::vector<std::string> expected = {
      "Usage: halovaneclient [OPTION]",
      "",
      "  options:",
      "",
      "  -p  priority, from 0 to 255, default is 128",
      "  -s  address:[port], set the address and optional port to connect to",
      "  -o  add libhalovane option, syntax: [light:]option=value",
      "  -l  list libhalovane options",
      "  -i  set the interval in seconds, default is 0.04 +- 25fps",
      "  -u  nr of pixels to use horizontal and vertical [Default 32]",
      "  -d  debug mode",
      "  -f  fork",
      "  -y  set the sync mode, default is on, valid options are \"on\" and \"off\"",
      "",
      "  -k  Run the fader directly options are: 1 for colorfader, 2 for color, 3 lights off",
      "  -q  standby mode options are: 0 no standby [default], 1 for colorfader, 2 for color, 3 "
      "lights off.",
      ""};

  CFlagManagerX11 manager;
  testing::internal::CaptureStdout();
  manager.PrintHelpMessage();
  // The capture works on the file descriptor, so text still in stdio's buffer counts only once it
  // is flushed.
  std::fflush(stdout);
  const std::string text = testing::internal::GetCapturedStdout();

  // Stops the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  // getline gives the same last line with or without a final newline, so the newline needs its own
  // check.
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

}  // namespace
