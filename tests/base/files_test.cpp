#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

bool IsLink(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/files-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    m_file = m_dir + "/state";
    m_target = m_dir + "/elsewhere";
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf " + m_dir).c_str()), 0); }

  std::string m_dir, m_file, m_target;
  std::string m_problem;
};

TEST_F(ReplaceFileTest, WritesWholeWithTheModeAskedForAndLeavesNoTemporaryFile) {
  Put(m_file, "old");
  ASSERT_TRUE(ReplaceFile(m_file, "new text", 0600, false, m_problem)) << m_problem;
  EXPECT_EQ(Slurp(m_file), "new text");
  struct stat s;
  ASSERT_EQ(stat(m_file.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(system(("test $(ls -A " + m_dir + " | wc -l) -eq 1").c_str()), 0);
}

// Links planted where a writer with fixed names would write: none is followed, and the
// files they point at keep what they held.
TEST_F(ReplaceFileTest, FollowsNoPlantedLink) {
  Put(m_target, "precious");
  ASSERT_EQ(symlink(m_target.c_str(), (m_file + ".new").c_str()), 0);
  ASSERT_EQ(symlink(m_target.c_str(), (m_file + ".bak").c_str()), 0);
  Put(m_file, "before");
  ASSERT_TRUE(ReplaceFile(m_file, "after", 0644, true, m_problem)) << m_problem;
  EXPECT_EQ(Slurp(m_target), "precious");
  EXPECT_FALSE(IsLink(m_file));
  EXPECT_EQ(Slurp(m_file), "after");
  EXPECT_FALSE(IsLink(m_file + ".bak"));
  EXPECT_EQ(Slurp(m_file + ".bak"), "before");
}

TEST_F(ReplaceFileTest, BackupOfAFileThatIsNotThereYetIsNothing) {
  ASSERT_TRUE(ReplaceFile(m_file, "first", 0644, true, m_problem)) << m_problem;
  EXPECT_EQ(Slurp(m_file), "first");
  EXPECT_NE(access((m_file + ".bak").c_str(), F_OK), 0);
}

TEST_F(ReplaceFileTest, AFolderThatIsNotThereChangesNothingAndSaysWhy) {
  EXPECT_FALSE(ReplaceFile(m_dir + "/missing/state", "x", 0644, false, m_problem));
  EXPECT_EQ(m_problem, "No such file or directory");
}

}  // namespace
