// The receiver build's own start files at work, under the C library they run on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace {

int g_argc = -1;
char** g_argv = nullptr;
char** g_envp = nullptr;

__attribute__((constructor)) void RememberArguments(int argc, char** argv, char** envp) {
  g_argc = argc;
  g_argv = argv;
  g_envp = envp;
}

TEST(ReceiverRuntime, ConstructorsRunBeforeMainWithTheProgramsArguments) {
  ASSERT_GT(g_argc, 0);
  ASSERT_NE(g_argv, nullptr);
  EXPECT_STREQ(g_argv[0], program_invocation_name);
  EXPECT_EQ(g_argv[g_argc], nullptr);
  EXPECT_EQ(g_envp, g_argv + g_argc + 1);
}

// A program that does not declare itself a user of the current stdio records gets
// those of glibc 2.0, which cannot take wide characters.
TEST(ReceiverRuntime, TheStandardStreamsAreTheCurrentOnes) {
  EXPECT_EQ(fwide(stdin, 1), 1);
}

// stat, fstat and lstat go through wrappers of our own round the old versioned entries;
// a wrong structure version or layout shows in the type and size they report.
TEST(ReceiverRuntime, FileStatusComesThroughTheOldEntries) {
  char folder[] = "/tmp/receiver-stat-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/file", link = std::string(folder) + "/link";
  FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(std::string(12345, 'x').data(), 1, 12345, out), 12345u);
  std::fclose(out);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 12345);
  ASSERT_EQ(stat(folder, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  FILE* in = std::fopen(link.c_str(), "r");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(fstat(fileno(in), &st), 0);
  EXPECT_EQ(st.st_size, 12345);
  std::fclose(in);
  EXPECT_EQ(stat((std::string(folder) + "/none").c_str(), &st), -1);

  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(folder);
}

class ReceiverLoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = dlopen(RUNTIME_MODULE, RTLD_NOW);
    ASSERT_NE(m_handle, nullptr) << dlerror();
  }
  void TearDown() override {
    if (m_handle)
      dlclose(m_handle);
  }
  template <typename T>
  T Symbol(const char* name) {
    return reinterpret_cast<T>(dlsym(m_handle, name));
  }
  void* m_handle = nullptr;
};

bool g_moduleObjectDestroyed = false;

TEST_F(ReceiverLoadedModule, UnloadingItRunsTheDestructorsOfItsStaticObjects) {
  auto onDestroy = Symbol<void (*)(void (*)())>("RuntimeModuleOnDestroy");
  ASSERT_NE(onDestroy, nullptr);
  onDestroy([] { g_moduleObjectDestroyed = true; });
  ASSERT_EQ(dlclose(m_handle), 0);
  m_handle = nullptr;
  EXPECT_TRUE(g_moduleObjectDestroyed);
}

TEST_F(ReceiverLoadedModule, ItsExceptionsReachTheProgram) {
  auto fail = Symbol<void (*)()>("RuntimeModuleThrow");
  ASSERT_NE(fail, nullptr);
  try {
    fail();
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "thrown in the module");
  }
}

}  // namespace
