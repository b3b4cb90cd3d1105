#include "util/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Records the order in which the two workers finish.
class CRecorder : public CThread {
 public:
  void Process() override {
    while (!m_release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_grabberDone = ++m_finished;
  }
  void Process2() override { m_senderDone = ++m_finished; }

  std::atomic<bool> m_release{false};
  std::atomic<int> m_finished{0};
  int m_grabberDone = 0;
  int m_senderDone = 0;
};

TEST(ThreadsTest, JoinWithoutStartReturnsZero) {
  CThread thread;
  EXPECT_EQ(thread.JoinThread(), 0);
  EXPECT_EQ(thread.m_grabberThread, pthread_t(0));
  EXPECT_EQ(thread.m_senderThread, pthread_t(0));
}

TEST(ThreadsTest, JoinWaitsForTheGrabberWhileTheSenderHasEnded) {
  CRecorder recorder;
  ASSERT_EQ(recorder.StartThread(), 0);
  EXPECT_NE(recorder.m_grabberThread, pthread_t(0));
  EXPECT_NE(recorder.m_senderThread, pthread_t(0));

  std::thread releaser([&] {
    // Bounded: wait for the sender to finish first, then let the grabber go.
    for (int i = 0; i < 5000 && recorder.m_finished == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorder.m_release = true;
  });
  EXPECT_EQ(recorder.JoinThread(), 0);
  releaser.join();

  EXPECT_EQ(recorder.m_senderDone, 1);
  EXPECT_EQ(recorder.m_grabberDone, 2);
  EXPECT_EQ(recorder.m_grabberThread, pthread_t(0));
  EXPECT_EQ(recorder.m_senderThread, pthread_t(0));
}

TEST(ThreadsTest, ObjectCanBeStartedAgainAfterJoin) {
  CRecorder recorder;
  recorder.m_release = true;
  ASSERT_EQ(recorder.StartThread(), 0);
  EXPECT_EQ(recorder.JoinThread(), 0);
  ASSERT_EQ(recorder.StartThread(), 0);
  EXPECT_EQ(recorder.JoinThread(), 0);
  EXPECT_EQ(recorder.m_finished, 4);
}

}  // namespace
