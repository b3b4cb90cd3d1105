// The JSON reader that every caller's body goes through, and the ASCII writer of the
// light protocol's CONTROL line.
#include <gtest/gtest.h>

#include <string>

#include "json-value.h"

namespace {

TEST(JsonValue, ReadsEveryKindOfValue) {
  CJsonValue v;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse(
      " {\"a\": [1, -2.5e2, true, false, null], \"b\": {\"c\": \"x\\\"\\\\\\/\\n\\t\"}} ", v,
      error))
      << error;
  ASSERT_TRUE(v.IsObject());
  const CJsonValue* a = v.Find("a");
  ASSERT_TRUE(a && a->IsArray());
  ASSERT_EQ(a->Items().size(), 5u);
  EXPECT_EQ(a->Items()[0].Number(), 1);
  EXPECT_EQ(a->Items()[1].Number(), -250);
  EXPECT_TRUE(a->Items()[2].Bool());
  EXPECT_FALSE(a->Items()[3].Bool());
  EXPECT_TRUE(a->Items()[4].IsNull());
  EXPECT_EQ(v.Find("b")->Find("c")->String(), "x\"\\/\n\t");
  EXPECT_EQ(v.Find("nothing"), nullptr);
  EXPECT_EQ(v.Members()[0].first, "a");  // in the order written
  // DEL is no control character to JSON: it stands as itself.
  ASSERT_TRUE(CJsonValue::Parse("\"a\x7f\"", v, error)) << error;
  EXPECT_EQ(v.String(), "a\x7f");
}

TEST(JsonValue, EscapesOfUnicodeBecomeUtf8) {
  CJsonValue v;
  std::string error;
  ASSERT_TRUE(CJsonValue::Parse("\"\\u00e9\\u20ac\\ud83d\\ude00\"", v, error)) << error;
  EXPECT_EQ(v.String(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

struct BadCase {
  const char* text;
  const char* error;
};

class JsonRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(JsonRefuses, WithWhereAndWhat) {
  CJsonValue v;
  std::string error;
  EXPECT_FALSE(CJsonValue::Parse(GetParam().text, v, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefuses,
    testing::Values(BadCase{"", "at byte 0: the text ends"}, BadCase{"{", "an object's key"},
                    BadCase{"{\"a\":1,}", "an object's key"}, BadCase{"[1,]", "not a JSON value"},
                    BadCase{"[1 2]", "',' or ']'"}, BadCase{"{\"a\":1 \"b\":2}", "',' or '}'"},
                    BadCase{"{\"a\":1,\"a\":2}", "given twice"}, BadCase{"01", "more after"},
                    BadCase{"1.", "digits expected after '.'"}, BadCase{"-", "not a JSON value"},
                    BadCase{"1e", "exponent"}, BadCase{"1e999", "out of range"},
                    BadCase{"tru", "not a JSON value"}, BadCase{"\"abc", "not closed"},
                    BadCase{"\"a\tb\"", "control character"},
                    BadCase{"\"a\x1f\"", "control character"}, BadCase{"\"\\x\"", "unknown escape"},
                    BadCase{"\"\\u12\"", "four hex digits"},
                    BadCase{"\"\\ud800\"", "high surrogate"},
                    BadCase{"\"\\udc00\"", "lone low surrogate"}, BadCase{"\"\xff\"", "not UTF-8"},
                    BadCase{"\"\xc0\xaf\"", "not UTF-8"}, BadCase{"{} {}", "more after the value"},
                    BadCase{"'a'", "not a JSON value"}));

TEST(JsonValue, DepthAndSizeAreBounded) {
  CJsonValue v;
  std::string error;
  const std::string deep(CJsonValue::kMaxDepth + 1, '[');
  EXPECT_TRUE(CJsonValue::Parse(
      std::string(CJsonValue::kMaxDepth, '[') + std::string(CJsonValue::kMaxDepth, ']'), v, error))
      << error;
  EXPECT_FALSE(CJsonValue::Parse(deep + std::string(deep.size(), ']'), v, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
  EXPECT_FALSE(CJsonValue::Parse("\"" + std::string(CJsonValue::kMaxText, 'a') + "\"", v, error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(JsonAscii, WritesPrintableAsciiThatReadsBackTheSame) {
  const std::string texts[] = {"plain", "quote \" and \\", "tab\tline\n\x01\x7f",
                               "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    std::string out;
    AppendJsonAscii(out, text);
    for (char c : out)
      EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << out;
    CJsonValue v;
    std::string error;
    ASSERT_TRUE(CJsonValue::Parse(out, v, error)) << out << ": " << error;
    EXPECT_EQ(v.String(), text);
  }
  std::string out;
  AppendJsonAscii(out,
                  "a\xff"
                  "b");
  EXPECT_EQ(out, "\"a\\ufffdb\"");
}

}  // namespace
