// The grab client's signal handler, called as the kernel would call it in the middle of
// code that is about to read errno.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "halovane-grab.h"

namespace {

// Standard output on /dev/full for the life of the object, so the handler's write fails
// and sets errno.
class CFullOutput {
 public:
  CFullOutput() : m_saved(dup(STDOUT_FILENO)) {
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
      m_ok = dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
      close(full);
    }
  }
  ~CFullOutput() {
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }
  bool Ok() const { return m_saved >= 0 && m_ok; }

 private:
  int m_saved;
  bool m_ok = false;
};

class SignalHandlerTest : public testing::TestWithParam<int> {};

TEST_P(SignalHandlerTest, LeavesErrnoAsItFoundItAndRaisesStop) {
  stop = false;
  {
    CFullOutput output;
    ASSERT_TRUE(output.Ok()) << "/dev/full";
    errno = EAGAIN;
    SignalHandler(GetParam());
    EXPECT_EQ(errno, EAGAIN);
  }
  EXPECT_TRUE(stop);
  stop = false;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalHandlerTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "Int" : "Term";
                         });

TEST(SignalHandlerTest, OtherSignalsAreIgnored) {
  stop = false;
  errno = EAGAIN;
  SignalHandler(SIGHUP);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(stop);
}

}  // namespace
