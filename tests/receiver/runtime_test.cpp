// The receiver build's own start files at work, under the C library they run on.
#include <dlfcn.h>
#include <gtest/gtest.h>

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
