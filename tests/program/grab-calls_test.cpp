// A grab run of the real client against a simulated receiver, with the recording
// library: exactly which calls it makes, how it ends after a stop, failed sends, an
// unknown receiver and physical memory that can't be used.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "process.h"
#include "receiver.h"

namespace {

const int kBoundMs = 30000;  // generous: the cross build runs under an emulator

using Calls = std::vector<std::string>;

class GrabCallsTest : public testing::Test {
 protected:
  void CreateReceiver(const std::string& model) {
    SPicture picture;
    std::string error;
    ASSERT_TRUE(NewPicture(720, 576, picture, error)) << error;
    ASSERT_TRUE(MakePattern("solid", 0, picture, error)) << error;
    SReceiverFiles files;
    files.model = model;
    SLayout layout;
    ASSERT_TRUE(CReceiver(Root()).Create(files, picture, layout, error)) << error;
  }

  void Start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> command = {"exec", Root(), "--", GRAB_BIN};
    command.insert(command.end(), args.begin(), args.end());
    env.push_back("LD_LIBRARY_PATH=" + std::string(FAKE_LIB_DIR));
    env.push_back("HALOVANE_FAKE_LOG=" + m_dir.File("calls.log"));
    ASSERT_TRUE(m_grab.Start(TargetCommand(SIM_RECEIVER_BIN, command), env));
  }

  void ExpectEnd(int status) {
    ASSERT_TRUE(m_grab.WaitExit(kBoundMs)) << m_grab.Stdout();
    EXPECT_EQ(m_grab.ExitStatus(), status) << m_grab.Stderr();
  }

  Calls Recorded() const {
    Calls calls;
    std::istringstream log(ReadFile(m_dir.File("calls.log")));
    for (std::string line; std::getline(log, line);)
      calls.push_back(line);
    return calls;
  }

  // The sends, each with the number of cells it carried.
  Calls Sends() const {
    Calls sends;
    for (const std::string& call : Recorded())
      if (call.rfind("sendrgb", 0) == 0)
        sends.push_back(call.substr(0, call.find(" (")));
    return sends;
  }

  std::string Root() const { return m_dir.File("receiver"); }

  CTempDir m_dir;
  CChildProcess m_grab;
};

struct SStopCase {
  const char* name;
  const char* signalAt;  // the fake's HALOVANE_FAKE_SIGNAL
  size_t sends;
};

std::ostream& operator<<(std::ostream& out, const SStopCase& c) {
  return out << c.name;
}

class StopTest : public GrabCallsTest, public testing::WithParamInterface<SStopCase> {};

TEST_P(StopTest, OneMoreWholeFrameRunsAfterTheStop) {
  CreateReceiver("dm800se");
  Start({}, {"HALOVANE_FAKE_SIGNAL=" + std::string(GetParam().signalAt)});
  ExpectEnd(0);
  EXPECT_EQ(Sends(), Calls(GetParam().sends, "sendrgb 1 null cells=1024"));
  EXPECT_EQ(Recorded().back(), "destroy");
  const std::string& out = m_grab.Stdout();
  EXPECT_NE(out.find("\ncaught SIGTERM\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 9), "\nExiting\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    // Raised in the third send: that frame ends, one more runs whole.
    testing::Values(SStopCase{"DuringAFrame", "3", 4},
                    // Raised while the scan range is set: the first frame still runs.
                    SStopCase{"BeforeTheFirstFrame", "0", 1}),
    [](const testing::TestParamInfo<SStopCase>& info) { return info.param.name; });

TEST_F(GrabCallsTest, FailedSendsLeaveNoErrorLineAtTheEnd) {
  CreateReceiver("dm800se");
  Start({}, {"HALOVANE_FAKE_SEND=0", "HALOVANE_FAKE_SIGNAL=3"});
  ExpectEnd(0);
  const std::string& out = m_grab.Stdout();
  size_t messages = 0;
  for (size_t at = out.find("\rError while sending to halovaned...\n"); at != std::string::npos;
       at = out.find("\rError while sending to halovaned...\n", at + 1))
    messages++;
  EXPECT_EQ(messages, 4u) << out;
  EXPECT_EQ(Sends().size(), 4u);
  EXPECT_EQ(m_grab.Stderr(), "");
}

TEST_F(GrabCallsTest, UnknownReceiverSetsTheScanRangeAndGrabsNothing) {
  CreateReceiver("dm7025");
  Start({"-d"});
  ExpectEnd(0);
  EXPECT_EQ(Recorded(), (Calls{"init", "connect (null) -1 5000000", "setpriority 128",
                               "getnrlights", "setscanrange 32 32", "destroy"}));
  const std::string& out = m_grab.Stdout();
  EXPECT_NE(out.find("\rSTB type unknown.... exit.."), std::string::npos) << out;
  // Nor does it announce one.
  EXPECT_EQ(out.find("Set scanrange"), std::string::npos) << out;
}

struct SMemoryCase {
  const char* name;
  const char* model;
  bool fifo;  // dev/mem a FIFO (opens, can't be mapped) instead of missing
  const char* stderrText;
};

std::ostream& operator<<(std::ostream& out, const SMemoryCase& c) {
  return out << c.name;
}

class UnusableMemoryTest : public GrabCallsTest, public testing::WithParamInterface<SMemoryCase> {};

TEST_P(UnusableMemoryTest, EndsTheGrabWithTheErrorAndStatusOne) {
  const SMemoryCase& c = GetParam();
  CreateReceiver(c.model);
  const std::string mem = Root() + "/dev/mem";
  ASSERT_EQ(unlink(mem.c_str()), 0);
  if (c.fifo) {
    ASSERT_EQ(mkfifo(mem.c_str(), 0644), 0);
  }
  Start({});
  ExpectEnd(1);
  EXPECT_EQ(m_grab.Stderr(), c.stderrText);
  EXPECT_TRUE(Sends().empty());
  EXPECT_EQ(Recorded().back(), "destroy");
  EXPECT_EQ(m_grab.Stdout().find("Exiting"), std::string::npos) << m_grab.Stdout();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableMemoryTest,
    testing::Values(
        SMemoryCase{"NoDevMem", "dm800se", false,
                    "Can't open /dev/mem \nERROR: /dev/mem: No such file or directory\n"},
        SMemoryCase{"DmaBufferUnmappable", "dm8000", true,
                    "Mainmemory: <Memmapping failed> DMA buffer\n"
                    "ERROR: /dev/mem: DMA buffer: No such device\n"}),
    [](const testing::TestParamInfo<SMemoryCase>& info) { return info.param.name; });

}  // namespace
