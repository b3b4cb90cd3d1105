// halovaned where the machine is unkind: closed standard streams, a log reader gone,
// a full disk, no descriptors left, a stalled or small terminal, and paths that are no
// files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixture.h"
#include "handle.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* kTwoLights =
    "light one 0 0 0.5 1\n"
    "light two 0.5 0 1 1\n";

// One sync frame of a single colour on a two-light server.
bool SendColour(void* h, int r, int g, int b) {
  int rgb[3] = {r, g, b};
  halovane_setscanrange(h, 2, 1);
  halovane_addpixelxy(h, 0, 0, rgb);
  halovane_addpixelxy(h, 1, 0, rgb);
  return halovane_sendrgb(h, 1, nullptr) == 1;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// Every line of the record is a whole record line.
void ExpectWholeLines(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << text;
  for (const _Record& r : ParseRecord(text))
    EXPECT_EQ(r.priority, 128) << text;
}

struct StreamsCase {
  const char* name;
  const char* redirections;
};

class ServerStreams : public testing::TestWithParam<StreamsCase> {};

TEST_P(ServerStreams, ClosedOnesTakeNothingThatIsOpenedLater) {
  CServerProcess server;
  server.Wrap(Shell(std::string("exec \"$@\" ") + GetParam().redirections), false);
  ASSERT_TRUE(server.Start(kTwoLights));
  // Something to log: with the log going into the record or the signal pipe, the record
  // gets a foreign line or the server stops.
  CRawClient raw;
  ASSERT_TRUE(raw.Connect(server.Port()));
  raw.Send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_THAT(raw.Read(10000), HasSubstr("ERR "));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  ASSERT_TRUE(SendColour(h, 1, 2, 3)) << h.Error();
  ASSERT_TRUE(SendColour(h, 4, 5, 6)) << h.Error();
  const std::string record = ReadFile(server.RecordPath());
  ExpectWholeLines(record);
  EXPECT_EQ(ParseRecord(record).size(), 2u) << record;
  EXPECT_TRUE(server.Process().Running());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerStreams,
                         testing::Values(StreamsCase{"StderrClosed", "2>&-"},
                                         StreamsCase{"AllClosed", "0<&- 1>&- 2>&-"}),
                         [](const testing::TestParamInfo<StreamsCase>& info) {
                           return info.param.name;
                         });

// Runs the command with standard output and error on a pipe nobody reads; its exit
// status, 128 + signal when a signal ended it, -1 when it did not end in time.
int RunIntoADeadPipe(const std::vector<std::string>& command, int timeoutMs) {
  int p[2];
  if (pipe(p) != 0)
    return -1;
  close(p[0]);
  std::vector<char*> argv;
  for (const std::string& a : command)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    dup2(p[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(p[1]);
  for (int waited = 0;; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (waited >= timeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(10000);
  }
}

TEST(ServerStreams, AnErrorIntoAPipeWithoutReaderEndsWithItsStatus) {
  EXPECT_EQ(
      RunIntoADeadPipe(TargetCommand(HALOVANED_BIN, {"--config", "/nonexistent/x.conf"}), 20000),
      1);
}

// Connects from `source` (an address of the loopback network), sends `bytes` and closes,
// each step bounded: a server that froze leaves the connection waiting, not the test.
bool SayAndGo(const std::string& source, int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in from = Loopback(0);
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to = Loopback(port);
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  if (ok && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    pollfd p = {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    ok = errno == EINPROGRESS && poll(&p, 1, 5000) == 1 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ok = ok &&
       send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0)
    close(fd);
  return ok;
}

// What has come through the FIFO so far, without waiting.
void ReadWhatCame(int fd, std::string& text) {
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
}

// The n-th of the loopback network's hosts from 127.0.1.2 on.
std::string Host(int n) {
  return "127.0." + std::to_string(1 + n / 200) + "." + std::to_string(2 + n % 200);
}

// Standard error a pipe that nobody reads, and a burst of bad greetings from 1000 hosts
// of the loopback network: frames go on through it, the lines that did not fit are
// counted once the reader takes some again, and a host's repeats are not logged one by
// one.
TEST(ServerLog, AReaderThatTakesNothingHoldsUpNoFrame) {
  CTempDir dir;
  const std::string fifo = dir.File("log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);  // full after a few dozen lines
  CServerProcess server;
  server.Wrap(Shell("exec \"$@\" 2>" + fifo));
  // The burst's hosts are served; one beyond them is refused with a line of its own.
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "allow 127.0.0.0/16\n"));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  const int kRounds = 20, kPerRound = 100, kHosts = 1000;
  for (int round = 0; round < kRounds; round++) {
    for (int i = 0; i < kPerRound; i++) {
      ASSERT_TRUE(SayAndGo(Host((round * kPerRound + i) % kHosts), server.Port(), "BAD\n"))
          << round << " " << i;
    }
    ASSERT_TRUE(SendColour(h, round, 1, 2)) << round << ": " << h.Error();
  }
  EXPECT_EQ(server.Records().back().Light("one"), (std::array<int, 3>{kRounds - 1, 1, 2}));

  // The reader takes what is there; the next line tells how many were lost.
  std::string log;
  ReadWhatCame(reader, log);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  bool told = false;
  for (int i = 0; !told && Clock::now() < deadline; i++) {
    if (i % 10 == 0)
      SayAndGo("127.1.0.1", server.Port(), "LATE\n");
    usleep(50000);
    ReadWhatCame(reader, log);
    told = log.find(" log lines dropped while standard error took nothing\n") != std::string::npos;
  }
  close(reader);
  EXPECT_TRUE(told) << log;
  EXPECT_THAT(log, HasSubstr("halovaned: 127.1.0.1: refused: not allowed"));
  for (int host = 0; host < kHosts; host++) {
    const std::string from = "halovaned: " + Host(host) + ":";
    EXPECT_LE(Count(log, from), 1u) << from << " in\n" << log;
  }
}

TEST(ServerRecord, AFullDiskCutsNoLine) {
  CServerProcess server;
  // A file-size limit of two blocks stands for the disk that fills up.
  server.Wrap(Shell("trap '' XFSZ; ulimit -S -f 2; exec \"$@\""));
  ASSERT_TRUE(server.Start(kTwoLights));
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << h.Error();
  for (int i = 0; i < 40; i++)
    ASSERT_TRUE(SendColour(h, i, i, i)) << h.Error();
  const std::string full = ReadFile(server.RecordPath());
  ExpectWholeLines(full);
  const size_t before = ParseRecord(full).size();
  EXPECT_LT(before, 40u) << "the limit was never reached";
  EXPECT_TRUE(server.Process().WaitForOutput("writing the record failed", 10000, true));

  // Room again: what follows comes in whole lines, not glued to the remains of a cut one.
  const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(server.Process().Pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(SendColour(h, 200, 100, i)) << h.Error();
  const std::string text = ReadFile(server.RecordPath());
  ExpectWholeLines(text);
  const std::vector<_Record> records = ParseRecord(text);
  ASSERT_EQ(records.size(), before + 5) << text;
  EXPECT_EQ(records.back().Light("one"), (std::array<int, 3>{200, 100, 4}));
  EXPECT_EQ(Count(server.Process().Stderr(), "writing the record failed"), 1u);
}

// CPU seconds the process has used, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long user = 0, system = 0;
  for (int i = 3; fields >> field; i++) {
    if (i == 14)
      user = std::stoll(field);
    if (i == 15) {
      system = std::stoll(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(ServerDescriptors, OutOfThemItRestsAndServesTheConnectedClients) {
  CServerProcess server;
  server.Wrap(Shell("ulimit -n 32; exec \"$@\""));
  // Clients that never greet stay for the whole test.
  ASSERT_TRUE(server.Start(std::string(kTwoLights) + "max-clients 256\nhello-timeout 60\n"));
  CHandle driver;
  ASSERT_EQ(halovane_connect(driver, nullptr, server.Port(), 5000000), 1) << driver.Error();
  std::vector<std::unique_ptr<CRawClient>> crowd;
  for (int i = 0; i < 48; i++) {
    crowd.emplace_back(new CRawClient);
    ASSERT_TRUE(crowd.back()->Connect(server.Port())) << i;
  }
  ASSERT_TRUE(server.Process().WaitForOutput("cannot take new clients", 20000, true))
      << server.Process().Stderr();

  // A server that asks again at once burns a whole core here.
  const pid_t pid = server.Process().Pid();
  const double cpuBefore = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(SendColour(driver, 9, 8, i)) << driver.Error();
    usleep(50000);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(CpuSeconds(pid) - cpuBefore, wall / 2) << "over " << wall << " s";
  EXPECT_EQ(server.Records().back().Light("two"), (std::array<int, 3>{9, 8, 19}));
  EXPECT_EQ(Count(server.Process().Stderr(), "cannot take new clients"), 1u);

  // Descriptors free again: the waiting connections are taken, and new ones too.
  crowd.clear();
  CHandle late;
  bool in = false;
  for (int i = 0; i < 200 && !in; i++) {
    in = halovane_connect(late, nullptr, server.Port(), 5000000) == 1;
    if (!in)
      usleep(50000);
  }
  EXPECT_TRUE(in) << late.Error();
  EXPECT_TRUE(server.Process().WaitForOutput("taking new clients again", 10000, true));
}

// The port a server on a terminal reports in its first line.
int PortOf(CTerminalServer& server) {
  if (!server.WaitFor("halovaned listening on 127.0.0.1:", 20000) || !server.WaitFor("\n", 5000))
    return 0;
  const std::string& out = server.Output();
  return std::atoi(out.c_str() + out.find("127.0.0.1:") + 10);
}

TEST(ServerPreview, AStalledTerminalHoldsUpNoClient) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), kTwoLights);
  CTerminalServer server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"),
                                                         "--listen", "127.0.0.1:0", "--preview"})));
  const int port = PortOf(server);
  ASSERT_GT(port, 0) << server.Output();
  server.Type("\x13");  // Ctrl-S
  server.Drain(200);
  CHandle h;
  ASSERT_EQ(halovane_connect(h, nullptr, port, 5000000), 1) << h.Error();
  // Each drawing is kilobytes: far more than the terminal holds while stopped.
  for (int i = 0; i < 60; i++) {
    ASSERT_TRUE(SendColour(h, 100, 50, i)) << i << ": " << h.Error();
    usleep(20000);
  }
  EXPECT_EQ(halovane_ping(h), 1) << h.Error();

  // Going again, the terminal gets the latest frame, not the ones it missed.
  const size_t resumed = server.Output().size();
  server.Type("\x11");  // Ctrl-Q
  EXPECT_TRUE(server.WaitFor("\x1b[48;2;100;50;59m", 20000, resumed));

  // Stalled once more, a stop signal still ends it.
  server.Type("\x13");
  server.Drain(200);
  for (int i = 0; i < 20; i++)
    ASSERT_TRUE(SendColour(h, 1, 2, i)) << h.Error();
  kill(server.Pid(), SIGTERM);
  EXPECT_EQ(server.WaitExit(20000), 0);
}

// The rows of the first whole drawing in `output` from byte `from` on, escapes taken
// out; empty when there is none yet.
std::vector<std::string> DrawnRows(const std::string& output, size_t from) {
  const std::string start = "\x1b[H\x1b[38;2;210;210;210m";
  const size_t begin = output.find(start, from);
  if (begin == std::string::npos)
    return {};
  const size_t address = output.find("listening on", begin);
  const size_t end = address == std::string::npos ? address : output.find("\x1b[K", address);
  if (end == std::string::npos)
    return {};
  std::string plain;
  for (size_t i = begin; i < end; i++) {
    if (output[i] == '\x1b' && i + 1 < end && output[i + 1] == '[') {
      for (i += 2; i < end && !std::isalpha(static_cast<unsigned char>(output[i])); i++) {
      }
    } else if (output[i] != '\r') {
      plain += output[i];
    }
  }
  std::vector<std::string> rows;
  std::istringstream lines(plain);
  for (std::string line; std::getline(lines, line);)
    rows.push_back(line);
  return rows;
}

// The drawing's rows as they come after byte `from`, within a bounded wait.
std::vector<std::string> NextDrawing(CTerminalServer& server, size_t from) {
  for (int i = 0; i < 100; i++) {
    const std::vector<std::string> rows = DrawnRows(server.Output(), from);
    if (!rows.empty())
      return rows;
    server.WaitFor("listening on", 200, server.Output().size());
  }
  return {};
}

size_t Widest(const std::vector<std::string>& rows) {
  size_t widest = 0;
  for (const std::string& row : rows)
    widest = std::max(widest, row.size());
  return widest;
}

TEST(ServerPreview, TheDrawingFitsTheTerminalAndFollowsItsSize) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), kTwoLights);
  CTerminalServer server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, {"--config", dir.File("lights.conf"),
                                                         "--listen", "127.0.0.1:0", "--preview"}),
                           50, 16));
  ASSERT_GT(PortOf(server), 0) << server.Output();
  std::vector<std::string> rows = NextDrawing(server, 0);
  EXPECT_EQ(rows.size(), 16u);  // 15 of lights and one of the address: no scrolling
  EXPECT_EQ(Widest(rows), 50u);

  size_t from = server.Output().size();
  server.Resize(30, 10);
  EXPECT_TRUE(server.WaitFor("too small for the preview, it needs 40x13", 20000, from))
      << server.Output().substr(from);

  from = server.Output().size();
  server.Resize(120, 40);
  rows = NextDrawing(server, from);
  EXPECT_EQ(rows.size(), 23u);
  EXPECT_EQ(Widest(rows), 72u);
}

struct PathCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for a folder holding a FIFO "fifo"
  int status;
  const char* error;
};

class ServerPaths : public testing::TestWithParam<PathCase> {};

TEST_P(ServerPaths, WhatIsNoFileIsRefusedAtOnce) {
  CTempDir dir;
  WriteFile(dir.File("lights.conf"), kTwoLights);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const auto folder = [&dir](std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;)
      text.replace(at, 1, dir.Path());
    return text;
  };
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  for (const std::string& a : GetParam().args)
    args.push_back(folder(a));
  if (std::find(args.begin(), args.end(), "--config") == args.end()) {
    args.push_back("--config");
    args.push_back(dir.File("lights.conf"));
  }
  CChildProcess server;
  ASSERT_TRUE(server.Start(TargetCommand(HALOVANED_BIN, args)));
  ASSERT_TRUE(server.WaitExit(20000)) << "blocked at start-up";
  EXPECT_EQ(server.ExitStatus(), GetParam().status);
  EXPECT_THAT(server.Stderr(), HasSubstr(folder(GetParam().error)));
  EXPECT_THAT(server.Stdout(), Not(HasSubstr("listening")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerPaths,
    testing::Values(
        PathCase{"EmptyConfig", {"--config", ""}, 2, "--config \"\": the file name is empty"},
        PathCase{"EmptyRecord", {"--record", ""}, 2, "--record \"\": the file name is empty"},
        PathCase{"FolderAsConfig", {"--config", "@"}, 1, "@: is a folder, not a file"},
        PathCase{"FifoAsConfig", {"--config", "@/fifo"}, 1, "@/fifo: is a FIFO, not a file"},
        PathCase{"DeviceAsConfig", {"--config", "/dev/null"}, 1, "/dev/null: is a device"},
        PathCase{"FolderAsRecord",
                 {"--record", "@"},
                 1,
                 "cannot open the record @: is a folder, not a file"},
        PathCase{"FifoAsRecord",
                 {"--record", "@/fifo"},
                 1,
                 "cannot open the record @/fifo: is a FIFO, not a file"}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
