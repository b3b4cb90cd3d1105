/*
 * Checks how a grabber works out its box type from four small files and how it reads the first
 * line of a file. Each detection row is written into a temporary folder laid out like the
 * receiver's root, detectBox runs with CReceiverRoot pointed at that folder, and the return value,
 * m_stbType, stdout and stderr are compared exactly. The second group calls file_getline directly
 * on temporary files, first over a table of line endings and then repeatedly on one grabber whose
 * buffer has to grow.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "process.h"
#include "test_grabber.h"

namespace {

// The four files detection reads; null leaves a file out.
struct DetectCase {
  const char* name;
  const char* fb;
  const char* model;
  const char* cpuinfo;
  const char* chipset;
  // In the table a result of 0 goes with a type from 1 to 4, and a result of 1 goes with type 0.
  int type;
  int result;
  const char* out;
  const char* err;
};

// googletest prints a failing parameter through this operator, so a failure shows the case name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const DetectCase& c) {
  return out << c.name;
}

const char kFb[] = "0 bcmfb\n";
const char kV42[] = "system type : BCM7400\ncpu model : Brcm4380 V4.2 FPU V0.1\n";
const char kV44[] = "cpu model : Brcm4380 V4.4 FPU V0.1\n";
const char kUnknown[] = "Unknown STB .. quit.\n";
const char k7401[] = "\n- Detected STB: Brcm7401\n";
const char k7400[] = "\n- Detected STB: Brcm7400\n";
const char k7405[] = "\n- Detected STB: Brcm7405\n";
const char k7335[] = "\n- Detected STB: Brcm7335\n";

// A line longer than one 256-byte piece, with the CPU name cut across two pieces.
const std::string kCutName = std::string(250, 'x') + "Brcm4380 V4.2\n";

// Null and "" are different cases: null creates no file, while "" creates an empty one. FbMissing
// therefore expects an error on stderr, and FbEmpty expects silence.
void Put(const std::string& root, const char* file, const char* content) {
  if (content)
    WriteFile(root + file, content);
}

class DetectBoxTest : public testing::TestWithParam<DetectCase> {};

// The folders are made one level at a time because mkdir doesn't create parents.
TEST_P(DetectBoxTest, FindsTheBoxTypeAndSaysSo) {
  const DetectCase& c = GetParam();
  CTempDir dir;
  mkdir(dir.File("proc").c_str(), 0755);
  mkdir(dir.File("proc/stb").c_str(), 0755);
  mkdir(dir.File("proc/stb/info").c_str(), 0755);
  Put(dir.Path(), "/proc/fb", c.fb);
  Put(dir.Path(), "/proc/stb/info/model", c.model);
  Put(dir.Path(), "/proc/cpuinfo", c.cpuinfo);
  Put(dir.Path(), "/proc/stb/info/chipset", c.chipset);

  // The errors expected in the table name /proc/fb and not the temporary folder, so the grabber
  // has to keep using its usual paths while this object is in place.
  CReceiverRoot root(dir.Path());
  volatile bool stop = false;
  CTestGrabber g(nullptr, stop, true);
  // 9 is a type no row expects. Without it, a detectBox that left the field untouched on failure
  // could pass the rows that want 0.
  g.m_stbType = 9;
  // Capture surrounds the one call only, because out and err are compared as whole strings and any
  // other output would break the match.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = g.detectBox();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(g.m_stbType, c.type);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(err, c.err);
}

// Rows worth knowing before a change: with model dm800, V4.2 gives type 2, or 3 if the chipset
// mentions 3D, while V4.4 gives 4 whatever the chipset. Both names on one line give 2, but on
// separate lines the earlier line wins, so V4.4 followed by V4.2 gives 4. A name cut across two
// pieces counts as not found and gives 1. The rows hold plain pointers, so kCutName must stay a
// static object for its c_str() to remain valid.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectBoxTest,
    testing::Values(
        DetectCase{"FbMissing", nullptr, "dm8000\n", nullptr, nullptr, 0, 1, "",
                   "/proc/fb: No such file or directory\n"},
        DetectCase{"FbEmpty", "", "dm8000\n", nullptr, nullptr, 0, 1, "", ""},
        DetectCase{"FbWithoutBcmfb", "0 vesafb\n", "dm8000\n", nullptr, nullptr, 0, 1, kUnknown,
                   ""},
        DetectCase{"FbBcmfbOnlyOnSecondLine", "\n0 bcmfb\n", "dm8000\n", nullptr, nullptr, 0, 1,
                   kUnknown, ""},
        DetectCase{"FbBcmfbInCapitals", "0 BCMFB\n", "dm8000\n", nullptr, nullptr, 0, 1, kUnknown,
                   ""},
        DetectCase{"ModelMissing", kFb, nullptr, nullptr, nullptr, 0, 1, "",
                   "/proc/stb/info/model: No such file or directory\n"},
        DetectCase{"ModelEmpty", kFb, "", nullptr, nullptr, 0, 1, "", ""},
        DetectCase{"Dm8000", kFb, "dm8000\n", nullptr, "7400\n", 2, 0, k7400, ""},
        DetectCase{"Dm8000WithoutChipset", kFb, "dm8000", nullptr, nullptr, 2, 0, k7400, ""},
        DetectCase{"Dm8000With3D", kFb, "dm8000\n", nullptr, "7405(with 3D)\n", 3, 0, k7405, ""},
        DetectCase{"Dm800", kFb, "dm800\n", "cpu model : Brcm4380 V3.3\n", "7401\n", 1, 0, k7401,
                   ""},
        DetectCase{"Dm800WithoutCpuinfo", kFb, "dm800\n", nullptr, nullptr, 1, 0, k7401, ""},
        DetectCase{"Dm800NameCutAcrossPieces", kFb, "dm800\n", kCutName.c_str(), nullptr, 1, 0,
                   k7401, ""},
        DetectCase{"Dm800V42", kFb, "dm800\n", kV42, "7400\n", 2, 0, k7400, ""},
        DetectCase{"Dm800V42ChipsetWith3DInCapitals", kFb, "dm800\n", kV42, "BCM7405(WITH 3D)\n", 3,
                   0, k7405, ""},
        // The CPU names are matched without regard to case, V4.2 as V4.4.
        DetectCase{"Dm800V42InOtherCase", kFb, "dm800\n", "cpu model : BRCM4380 v4.2\n", nullptr, 2,
                   0, k7400, ""},
        DetectCase{"Dm800V44InLowerCase", kFb, "dm800\n", "cpu model : brcm4380 v4.4\n",
                   "7405(with 3D)\n", 4, 0, k7335, ""},
        DetectCase{"Dm800BothOnOneLine", kFb, "dm800\n", "Brcm4380 V4.4 or Brcm4380 V4.2\n",
                   nullptr, 2, 0, k7400, ""},
        DetectCase{"Dm800FirstMatchingLineDecides", kFb, "dm800\n",
                   "cpu : Brcm4380 V4.4\ncpu : Brcm4380 V4.2\n", nullptr, 4, 0, k7335, ""},
        DetectCase{"Dm800V44", kFb, "dm800\n", kV44, nullptr, 4, 0, k7335, ""},
        DetectCase{"Dm500hd", kFb, "dm500hd\n", kV42, "7400\n", 3, 0, k7405, ""},
        DetectCase{"Dm800seEndedByCrLf", "7 bcmfb\r\n", "dm800se\r\n", nullptr, nullptr, 3, 0,
                   k7405, ""},
        DetectCase{"Dm7020hd", kFb, "dm7020hd\n", nullptr, nullptr, 3, 0, k7405, ""},
        DetectCase{"ModelInCapitals", kFb, "DM8000\n", nullptr, nullptr, 0, 1, kUnknown, ""},
        DetectCase{"ModelWithTrailingBlank", kFb, "dm8000 \n", nullptr, nullptr, 0, 1, kUnknown,
                   ""},
        DetectCase{"OtherModel", kFb, "vusolo\n", nullptr, nullptr, 0, 1, kUnknown, ""}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

struct LineCase {
  const char* name;
  const char* content;  // null: no file
  const char* line;     // null: no line
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) {
  return out << c.name;
}

class FileGetlineTest : public testing::TestWithParam<LineCase> {};

// The whole run of line-end characters at the end is dropped, so "abc\r\r\n" gives "abc", but a
// carriage return inside the line stays.
TEST_P(FileGetlineTest, GivesTheFirstLineWithoutItsLineEnd) {
  const LineCase& c = GetParam();
  CTempDir dir;
  const std::string path = dir.File("file");
  if (c.content)
    WriteFile(path, c.content);
  volatile bool stop = false;
  CTestGrabber g(nullptr, stop, true);

  testing::internal::CaptureStderr();
  const char* line = g.file_getline(path.c_str());
  const std::string err = testing::internal::GetCapturedStderr();

  // An empty line and no line are told apart: "\nsecond\n" must give "", whereas an empty file
  // must give null.
  if (c.line) {
    EXPECT_STREQ(line, c.line);
  } else {
    EXPECT_EQ(line, nullptr);
  }
  // A null result alone doesn't mean an error was printed: the empty file returns null silently,
  // and only the missing file is reported.
  EXPECT_EQ(err, c.content ? "" : path + ": No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileGetlineTest,
    testing::Values(LineCase{"FirstOfTwo", "first\nsecond\n", "first"},
                    LineCase{"CrLf", "dm800se\r\n", "dm800se"},
                    LineCase{"SeveralLineEnds", "abc\r\r\n", "abc"},
                    LineCase{"CarriageReturnInside", "a\rb\n", "a\rb"},
                    LineCase{"NoLineEnd", "last", "last"}, LineCase{"OnlyLineEnds", "\r\n", ""},
                    LineCase{"EmptyFirstLine", "\nsecond\n", ""},
                    LineCase{"EmptyFile", "", nullptr}, LineCase{"Missing", nullptr, nullptr}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The table above is registered as Cases/FileGetlineTest, so this plain test can share the suite
// name without a clash.
TEST(FileGetlineTest, ReusesItsBufferForALongerLine) {
  CTempDir dir;
  const std::string shortFile = dir.File("short"), longFile = dir.File("long");
  // 5000 characters span many 256-byte pieces, so the line has to be assembled from several reads.
  const std::string longLine(5000, 'y');
  WriteFile(shortFile, "ab\n");
  WriteFile(longFile, longLine + "\n");
  volatile bool stop = false;
  CTestGrabber g(nullptr, stop, true);
  EXPECT_STREQ(g.file_getline(shortFile.c_str()), "ab");
  EXPECT_EQ(g.file_getline(longFile.c_str()), longLine);
  // Going back to the short file shows that nothing of the 5000 characters is left behind "ab" in
  // the reused buffer.
  EXPECT_STREQ(g.file_getline(shortFile.c_str()), "ab");
}

}  // namespace
