// The grab client as a process: loading the library, the command line, the connect
// loop with its pause and signals, -f, and library options, against the recording
// client library.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "process.h"

namespace {

const int kExitBoundMs = 20000;   // generous: the cross build runs under an emulator
const int kSignalBoundMs = 5000;  // well inside the 10-second pause it must cut short

const char kBanner[] =
    "\nHalovane-grab client 1.4b for DM500HD, DM800, DM8000, ET9000, VU+DUO. \n\n"
    "Connecting to halovaned\n";

class GrabClientTest : public testing::Test {
 protected:
  void SetUp() override { m_log = m_dir.File("calls.log"); }

  // Starts the client with the recording library and the given answers of it.
  void Start(const std::vector<std::string>& args, std::vector<std::string> env = {},
             const SStreams& streams = {}) {
    env.push_back("LD_LIBRARY_PATH=" + std::string(FAKE_LIB_DIR));
    env.push_back("HALOVANE_FAKE_LOG=" + m_log);
    // A terminal that clear(1) knows: on a pipe nothing may be written for it.
    env.push_back("TERM=xterm");
    ASSERT_TRUE(m_client.Start(TargetCommand(GRAB_BIN, args), env, streams));
  }

  void ExpectEnd(int status) {
    ASSERT_TRUE(m_client.WaitExit(kExitBoundMs)) << m_client.Stdout();
    EXPECT_EQ(m_client.ExitStatus(), status);
  }

  std::vector<std::string> Recorded() {
    std::vector<std::string> calls;
    std::istringstream log(ReadFile(m_log));
    for (std::string line; std::getline(log, line);)
      calls.push_back(line);
    return calls;
  }

  CTempDir m_dir;
  std::string m_log;
  CChildProcess m_client;
};

using Calls = std::vector<std::string>;

TEST_F(GrabClientTest, WithoutALoadableLibraryEvenHelpPrintsOnlyTheLoadError) {
  // A copy of the program alone in a folder: nothing next to it, nothing on the path.
  const std::string lonely = m_dir.File("halovane-grab");
  WriteFile(lonely, ReadFile(GRAB_BIN));
  ASSERT_EQ(chmod(lonely.c_str(), 0755), 0);
  ASSERT_TRUE(m_client.Start(TargetCommand(lonely, {"-h"}), {"LD_LIBRARY_PATH="}));
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stdout().rfind("Error: libhalovane.so: cannot open shared object file", 0), 0u)
      << m_client.Stdout();
  EXPECT_NE(m_client.Stdout().back(), '\n');
  EXPECT_EQ(m_client.Stderr(), "");
}

TEST_F(GrabClientTest, AMissingEntryPointIsALoadError) {
  ASSERT_TRUE(m_client.Start(TargetCommand(GRAB_BIN, {"-h"}),
                             {"LD_LIBRARY_PATH=" + std::string(FAKE_INCOMPLETE_DIR)}));
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stdout().rfind("Error: ", 0), 0u);
  EXPECT_NE(m_client.Stdout().find("undefined symbol: halovane_ping"), std::string::npos)
      << m_client.Stdout();
}

TEST_F(GrabClientTest, HelpEndsWithStatusOneAndCallsNothing) {
  Start({"-h", "-p", "999"});
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stdout().rfind("Usage: halovaneclient [OPTION]\n\n  options:\n", 0), 0u);
  EXPECT_NE(m_client.Stdout().find("  -q  standby mode"), std::string::npos);
  EXPECT_EQ(m_client.Stderr(), "");
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(GrabClientTest, ListPrintsTheLibrarysOptionsWithoutAServer) {
  Start({"-l"}, {"HALOVANE_FAKE_OPTIONS=one: a number|two: a word", "HALOVANE_FAKE_CONNECT=0"});
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stdout(), "one: a number\ntwo: a word\n");
  EXPECT_EQ(Recorded(), (Calls{"init", "getnroptions", "getoptiondescript 0", "getoptiondescript 1",
                               "destroy"}));
}

struct SBadLine {
  std::vector<std::string> args;
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const SBadLine& c) {
  for (const std::string& a : c.args)
    out << "[" << a << "]";
  return out;
}

class BadCommandLineTest : public GrabClientTest, public testing::WithParamInterface<SBadLine> {};

TEST_P(BadCommandLineTest, PrintsTheErrorLineAndTheHelp) {
  Start(GetParam().args);
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stderr(), "ERROR: " + GetParam().error + "\n");
  EXPECT_EQ(m_client.Stdout().rfind("Usage: halovaneclient [OPTION]\n", 0), 0u);
  EXPECT_NE(m_client.Stdout().find("  -k  Run the fader directly"), std::string::npos);
  EXPECT_TRUE(Recorded().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    testing::Values(SBadLine{{"-p", "300"}, "Wrong option 300 for argument -p"},
                    SBadLine{{"-k", "1"}, "Unkown option k"},
                    SBadLine{{"-u", "129"}, "Wrong value 129 for pixels"},
                    SBadLine{{"-i"}, "Option irequires an argument"},
                    // Outside int, or too long for the timer: refused
                    // alike on every build.
                    SBadLine{{"-p", "4294967297"}, "Wrong option 4294967297 for argument -p"},
                    SBadLine{{"-s", "box:4294967297"},
                             "Wrong option box:4294967297 for argument -s"},
                    SBadLine{{"-u", "4294967297"}, "Wrong value 4294967297 for pixels"},
                    SBadLine{{"-y", "4294967296"}, "Wrong value 4294967296 for sync mode"},
                    SBadLine{{"-i", "5e12"}, "Wrong value 5e12 for interval"}));

class ServerDownTest : public GrabClientTest, public testing::WithParamInterface<int> {};

TEST_P(ServerDownTest, SignalDuringThePauseEndsTheProgram) {
  const int signal = GetParam();
  Start({}, {"HALOVANE_FAKE_CONNECT=0"});
  ASSERT_TRUE(m_client.WaitForOutput("Waiting 10 seconds before trying again\n", kExitBoundMs))
      << m_client.Stdout();
  EXPECT_EQ(m_client.Stdout(), std::string(kBanner) + "Waiting 10 seconds before trying again\n");
  EXPECT_EQ(m_client.Stderr(), "ERROR: fake: connection refused\n");

  m_client.Signal(signal);
  ASSERT_TRUE(m_client.WaitExit(kSignalBoundMs));
  EXPECT_EQ(m_client.ExitStatus(), 0);
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_EQ(m_client.Stdout(), std::string(kBanner) +
                                   "Waiting 10 seconds before trying again\n\ncaught " + name +
                                   "\n\nExiting\n");
  EXPECT_EQ(Recorded(), (Calls{"init", "connect (null) -1 5000000", "geterror", "destroy"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerDownTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST_F(GrabClientTest, RetryPauseLastsTenSeconds) {
  Start({}, {"HALOVANE_FAKE_CONNECT=0"});
  ASSERT_TRUE(m_client.WaitForOutput("Waiting 10 seconds before trying again\n", kExitBoundMs));
  const auto paused = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_client.WaitForOutput("again\nConnecting to halovaned\n", 20000))
      << m_client.Stdout();
  const std::chrono::duration<double> pause = std::chrono::steady_clock::now() - paused;
  // Both lines are seen within moments of being written; the emulator adds little.
  EXPECT_GT(pause.count(), 9.5);
  EXPECT_LT(pause.count(), 13.0);
  m_client.Signal(SIGTERM);
  ExpectEnd(0);
}

TEST_F(GrabClientTest, OnATerminalTheScreenIsClearedFirst) {
  Start({}, {"HALOVANE_FAKE_CONNECT=0"}, SStreams{{}, false, true});
  ASSERT_TRUE(m_client.WaitForOutput("Waiting 10 seconds before trying again\n", kExitBoundMs));
  EXPECT_EQ(m_client.Stdout(),
            "\033[H\033[2J" + std::string(kBanner) + "Waiting 10 seconds before trying again\n");
  m_client.Signal(SIGTERM);
  ExpectEnd(0);
}

TEST_F(GrabClientTest, OutputNobodyReadsFailsItsWritesButNotTheProgram) {
  // A logger that died: every write to standard output fails from the first one on.
  Start({}, {"HALOVANE_FAKE_CONNECT=0"}, SStreams{{}, true, false});
  ASSERT_TRUE(m_client.WaitForOutput("ERROR: fake: connection refused\n", kExitBoundMs, true))
      << "status " << m_client.ExitStatus();
  EXPECT_TRUE(m_client.Running());
  m_client.Signal(SIGTERM);
  ExpectEnd(0);
}

TEST_F(GrabClientTest, FailedForkSaysWhyAndEndsWithStatusOne) {
  // The failing fork reaches the program only, not an emulator running it.
  std::vector<std::string> command = EmulatorPrefix();
  std::vector<std::string> env = {"LD_LIBRARY_PATH=" + std::string(FAKE_LIB_DIR),
                                  "HALOVANE_FAKE_LOG=" + m_log,
                                  "ASAN_OPTIONS=verify_asan_link_order=0"};
  const std::string preload = "LD_PRELOAD=" + std::string(FAIL_FORK_LIB);
  if (command.empty())
    env.push_back(preload);
  else
    command.insert(command.end(), {"-E", preload});
  command.insert(command.end(), {GRAB_BIN, "-f"});
  ASSERT_TRUE(m_client.Start(command, env));
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stderr(), "ERROR: Can't fork: " + std::string(strerror(EAGAIN)) + "\n");
  EXPECT_EQ(m_client.Stdout(), "");
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(GrabClientTest, RefusedPriorityIsRetriedLikeARefusedConnection) {
  Start({"-s", "box:777", "-p", "7"}, {"HALOVANE_FAKE_PRIORITY=0"});
  ASSERT_TRUE(m_client.WaitForOutput("Waiting 10 seconds before trying again\n", kExitBoundMs));
  EXPECT_EQ(m_client.Stderr(), "ERROR: fake: priority refused\n");
  m_client.Signal(SIGTERM);
  ExpectEnd(0);
  EXPECT_EQ(Recorded(),
            (Calls{"init", "connect box 777 5000000", "setpriority 7", "geterror", "destroy"}));
}

TEST_F(GrabClientTest, ForkReturnsAtOnceAndTheChildCarriesOn) {
  Start({"-f"}, {"HALOVANE_FAKE_CONNECT=0"});
  ExpectEnd(0);
  ASSERT_TRUE(m_client.WaitForOutput("Waiting 10 seconds before trying again\n", kExitBoundMs));
  EXPECT_EQ(m_client.Stdout().rfind(kBanner, 0), 0u);

  m_client.SignalGroup(SIGTERM);
  ASSERT_TRUE(m_client.WaitForOutput("\ncaught SIGTERM\n\nExiting\n", kSignalBoundMs))
      << m_client.Stdout();
}

struct SOptionError {
  std::vector<std::string> args;
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const SOptionError& c) {
  for (const std::string& a : c.args)
    out << "[" << a << "]";
  return out;
}

class OptionErrorTest : public GrabClientTest, public testing::WithParamInterface<SOptionError> {};

TEST_P(OptionErrorTest, EndsTheProgramWithoutRetrying) {
  // The open connection is left for the end of the process to release, which a leak
  // checker would report.
  Start(GetParam().args, {"HALOVANE_FAKE_LIGHTS=L0,L1", "HALOVANE_FAKE_REFUSE=bad 1",
                          "ASAN_OPTIONS=detect_leaks=0"});
  ExpectEnd(1);
  EXPECT_EQ(m_client.Stdout(), std::string(kBanner) + "Connected with halovanedeamon.\nError.\n");
  EXPECT_EQ(m_client.Stderr(), "ERROR: " + GetParam().error + "\n");
  // The connection is left open for the process's end.
  for (const std::string& call : Recorded())
    EXPECT_NE(call, "destroy");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrorTest,
    testing::Values(
        SOptionError{{"-o", "L2:x=1"}, "light \"L2\" used in option \"L2:x=1\" doesn't exist"},
        SOptionError{{"-o", "x"}, "wrong option \"x\", syntax is [light:]option=value"},
        SOptionError{{"-o", "L1:good=1", "-o", "bad=1"}, "fake: option refused: bad 1"}));

}  // namespace
