// Listing and applying the library's options, against the recording library loaded
// through the program's own binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "flagmanager-grab.h"
#include "halovane-lib.h"
#include "parse_support.h"
#include "process.h"

namespace {

// Gives each test its own call log and a known environment, which steers the recording library.
class HalovaneOptionsTest : public testing::Test {
 protected:
  // A null result means success, otherwise it is the error text. The bound function pointers are
  // global, so one load serves the whole suite.
  static void SetUpTestSuite() { ASSERT_EQ(halovane_loadlibrary(FAKE_HALOVANE_LIB), nullptr); }

  void SetUp() override {
    m_log = m_dir.File("calls.log");
    // The environment belongs to the process and outlives a test, so each variable is set or
    // cleared again here; otherwise one test's refusal would reach the next.
    setenv("HALOVANE_FAKE_LOG", m_log.c_str(), 1);
    setenv("HALOVANE_FAKE_LIGHTS", "L0,L1,L2,L1", 1);  // a name given twice
    unsetenv("HALOVANE_FAKE_OPTIONS");
    unsetenv("HALOVANE_FAKE_REFUSE");
  }

  // Applies the -o words on a fresh handle; returns the thrown message, or "".
  std::string Apply(const std::vector<std::string>& words) {
    CFlagManagerX11 manager;
    // Bad syntax passes this step, because reading the command line only collects the -o words.
    // They are split and checked in ParseHalovaneOptions.
    EXPECT_EQ(Parse(manager, words), "");
    void* h = halovane_init();
    std::string error;
    try {
      manager.ParseHalovaneOptions(h);
    } catch (const std::string& message) {
      error = message;
    }
    // Runs after the catch, so the handle is also released when an option was refused.
    halovane_destroy(h);
    return error;
  }

  // The calls between init and destroy, with the light-name lookups left out.
  std::vector<std::string> Recorded() {
    std::vector<std::string> calls;
    std::istringstream log(ReadFile(m_log));
    // rfind with position 0 matches only at the start of the line. Dropping the lookups keeps the
    // expected lists independent of how many light names were asked for.
    for (std::string line; std::getline(log, line);)
      if (line != "init" && line != "destroy" && line.rfind("getlightname", 0) != 0)
        calls.push_back(line);
    return calls;
  }

  CTempDir m_dir;
  std::string m_log;
};

using Calls = std::vector<std::string>;

TEST_F(HalovaneOptionsTest, WithoutOptionsOnlyTheNumberOfLightsIsAskedFor) {
  EXPECT_EQ(Apply({}), "");
  EXPECT_EQ(ReadFile(m_log), "init\ngetnrlights\ndestroy\n");
}

struct SOptionCase {
  std::vector<std::string> words;
  std::string error;
  Calls calls;  // after getnrlights
};

std::ostream& operator<<(std::ostream& out, const SOptionCase& c) {
  for (const std::string& a : c.words)
    out << "[" << a << "]";
  return out;
}

// Takes WithParamInterface instead of TestWithParam, which would bring in a second testing::Test
// base beside the fixture's.
class OptionCaseTest : public HalovaneOptionsTest,
                       public testing::WithParamInterface<SOptionCase> {};

TEST_P(OptionCaseTest, SplitsFindsTheLightAndPassesTheSetting) {
  const SOptionCase& c = GetParam();
  EXPECT_EQ(Apply(c.words), c.error);
  // The number of lights is asked for first, even when the option turns out to be wrong.
  Calls expected = {"getnrlights"};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(Recorded(), expected);
}

// Starts with the quote that closes the offending word. The rows wrap it in std::string because
// two char pointers can't be added.
const char* kSyntax = "\", syntax is [light:]option=value";

// The colon is handled before the equals sign, so "x=1:2" looks for a light called "x=1". The
// first equals sign then ends the name: "a=b=c" sets a to "b=c". An empty name is passed on but an
// empty value is refused, and -1 is the light number sent when there is no prefix. Options are
// applied in order up to the first wrong one, so x=1 is already set when "L1:y" fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionCaseTest,
    testing::Values(
        SOptionCase{{"-o", "x=1"}, "", {"setoption -1 [x 1]"}},
        SOptionCase{{"-o", "L2:x=1"}, "", {"setoption 2 [x 1]"}},
        SOptionCase{{"-o", "L1:x=1"}, "", {"setoption 1 [x 1]"}},  // the lower index
        SOptionCase{{"-o", "a=b=c"}, "", {"setoption -1 [a b=c]"}},
        SOptionCase{{"-o", "=5"}, "", {"setoption -1 [ 5]"}},
        SOptionCase{{"-o", "a=b c"}, "", {"setoption -1 [a b c]"}},
        SOptionCase{{"-o", "x"}, "wrong option \"x" + std::string(kSyntax), {}},
        SOptionCase{{"-o", "x="}, "wrong option \"x=" + std::string(kSyntax), {}},
        SOptionCase{{"-o", "L1:"}, "wrong option \"L1:" + std::string(kSyntax), {}},
        SOptionCase{{"-o", "L1:x"}, "wrong option \"x" + std::string(kSyntax), {}},
        SOptionCase{{"-o", "l1:x=1"}, "light \"l1\" used in option \"l1:x=1\" doesn't exist", {}},
        SOptionCase{{"-o", "x=1:2"}, "light \"x=1\" used in option \"x=1:2\" doesn't exist", {}},
        SOptionCase{{"-o", "x=1", "-o", "L1:y", "-o", "z=2"},
                    "wrong option \"y" + std::string(kSyntax),
                    {"setoption -1 [x 1]"}},
        SOptionCase{{"-o", "a=1", "-o", "b=2"}, "", {"setoption -1 [a 1]", "setoption -1 [b 2]"}}));

TEST_F(HalovaneOptionsTest, RefusalCarriesTheLibrarysText) {
  setenv("HALOVANE_FAKE_REFUSE", "bad 1", 1);
  // The third option must not show up in the log: the first refusal ends the loop, and the error
  // text is fetched while the handle still exists.
  EXPECT_EQ(Apply({"-o", "good=1", "-o", "bad=1", "-o", "never=1"}), "fake: option refused: bad 1");
  EXPECT_EQ(Recorded(),
            (Calls{"getnrlights", "setoption -1 [good 1]", "setoption -1 [bad 1]", "geterror"}));
}

TEST_F(HalovaneOptionsTest, WithoutLightsEveryLightPrefixIsRefused) {
  // Replaces the list from SetUp, in which L0 does exist.
  setenv("HALOVANE_FAKE_LIGHTS", "", 1);
  EXPECT_EQ(Apply({"-o", "L0:x=1"}), "light \"L0\" used in option \"L0:x=1\" doesn't exist");
}

TEST_F(HalovaneOptionsTest, ListPrintsEveryDescriptionOnAFreshHandle) {
  setenv("HALOVANE_FAKE_OPTIONS", "first option|second option", 1);
  CFlagManagerX11 manager;
  testing::internal::CaptureStdout();
  manager.PrintHalovaneOptions();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first option\nsecond option\n");
  // The listing opens and closes a handle of its own, so the caller needs none.
  EXPECT_EQ(ReadFile(m_log),
            "init\ngetnroptions\ngetoptiondescript 0\ngetoptiondescript 1\ndestroy\n");
}

TEST_F(HalovaneOptionsTest, ListWithoutOptionsPrintsNothing) {
  CFlagManagerX11 manager;
  testing::internal::CaptureStdout();
  manager.PrintHalovaneOptions();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HalovaneLoadTest, MissingLibraryOrSymbolGivesTheLoadersText) {
  const char* error = halovane_loadlibrary("/nonexistent/libhalovane.so");
  ASSERT_NE(error, nullptr);
  // The wording comes from the system's loader, so only the path is looked for.
  EXPECT_NE(std::string(error).find("/nonexistent/libhalovane.so"), std::string::npos) << error;
  EXPECT_EQ(p_halovane, nullptr);

  // This library can be opened but lacks a function, and the message has to name it.
  error = halovane_loadlibrary(FAKE_INCOMPLETE_LIB);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("halovane_ping"), std::string::npos) << error;

  // A load must still succeed after two failed ones. It also leaves the global pointers bound for
  // tests that run later.
  EXPECT_EQ(halovane_loadlibrary(FAKE_HALOVANE_LIB), nullptr);
  EXPECT_NE(halovane_init, nullptr);
  EXPECT_NE(halovane_addpixelxy, nullptr);
}

}  // namespace
