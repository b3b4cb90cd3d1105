#include "util/misc.h"

#include <gtest/gtest.h>

namespace {

struct GetWordCase {
  const char* text;
  bool found;
  const char* word;
  const char* rest;
};

std::ostream& operator<<(std::ostream& out, const GetWordCase& c) {
  return out << "[" << c.text << "]";
}

class GetWordTest : public testing::TestWithParam<GetWordCase> {};

TEST_P(GetWordTest, SplitsOffTheFirstWord) {
  const GetWordCase& c = GetParam();
  std::string text = c.text;
  std::string word = "unchanged";
  EXPECT_EQ(GetWord(text, word), c.found);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(text, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetWordTest,
                         testing::Values(GetWordCase{"  on  off", true, "on", "  off"},
                                         GetWordCase{"on  ", true, "on", ""},
                                         GetWordCase{"on", true, "on", ""},
                                         GetWordCase{"   ", false, "unchanged", ""},
                                         GetWordCase{"", false, "unchanged", ""},
                                         GetWordCase{"\ta\tb c", true, "a", "\tb c"}));

TEST(ToStringTest, LetterBecomesOneCharacterText) {
  EXPECT_EQ(ToString('p'), "p");
  EXPECT_EQ(ToString(42), "42");
}

TEST(PrintErrorTest, WritesPrefixedLineToStandardError) {
  testing::internal::CaptureStderr();
  PrintError("Wrong option 300 for argument -p");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Wrong option 300 for argument -p\n");
}

}  // namespace
