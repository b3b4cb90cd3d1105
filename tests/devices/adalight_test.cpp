// Adalight through a pseudo-terminal: frames as the protocol has them on a port set raw
// at its speed and given back its settings, a USB adapter pulled out and plugged in
// again, and a path that is no serial device tried again once a second.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "peers.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kBoundMs = 30000;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// A pseudo-terminal standing for a USB serial adapter at `link`.
class CPty {
 public:
  explicit CPty(const std::string& link) : m_link(link) {}
  ~CPty() { Unplug(); }

  // Its terminal starts as a login terminal would have it: cooked, echoing, 9600 baud.
  bool Plug() {
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
      return false;
    // The server must not inherit them, or the terminal never hangs up.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    termios t;
    tcgetattr(m_slave, &t);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(m_slave, TCSANOW, &t);
    tcgetattr(m_slave, &m_initial);
    return symlink(ttyname(m_slave), m_link.c_str()) == 0;
  }
  void Unplug() {
    unlink(m_link.c_str());
    if (m_master >= 0)
      close(m_master);
    if (m_slave >= 0)
      close(m_slave);
    m_master = m_slave = -1;
  }
  termios Settings() const {
    termios t;
    tcgetattr(m_slave, &t);
    return t;
  }
  const termios& Initial() const { return m_initial; }
  bool Read(size_t size, std::string& bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bytes.clear();
    char buffer[4096];
    while (bytes.size() < size) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd p = {m_master, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0)
        return false;
      const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, size - bytes.size()));
      if (n <= 0)
        return false;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  std::string m_link;
  int m_master = -1, m_slave = -1;
  termios m_initial;
};

std::string Frame(const std::string& leds) {
  const size_t last = leds.size() / 3 - 1;
  const char hi = static_cast<char>(last >> 8), lo = static_cast<char>(last & 255);
  return std::string("Ada") + hi + lo + static_cast<char>(hi ^ lo ^ 0x55) + leds;
}

class AdalightTest : public testing::Test {
 protected:
  std::string Link() const { return m_dir.File("ttyUSB0"); }
  bool Arrives(CPty& pty, const Colours& colours, const std::string& frame) {
    std::string got;
    for (int i = 0; i < 200; i++) {
      if (!m_client.Send(colours))
        return false;
      if (pty.Read(frame.size(), got, 150)) {
        EXPECT_EQ(Hex(got), Hex(frame));
        return got == frame;
      }
    }
    return false;
  }

  CTempDir m_dir;
  CServerProcess m_server;
  CFrameClient m_client;
};

TEST_F(AdalightTest, FramesOnARawPortThatGetsItsSettingsBack) {
  CPty pty(Link());
  ASSERT_TRUE(pty.Plug());
  // 300 LEDs: the count takes both bytes.
  std::vector<int> leds;
  for (int i = 0; i < 300; i++)
    leds.push_back(i % 100);
  ASSERT_TRUE(m_server.Start(Lights(100) + "device ada adalight " + Link() +
                             " baud=230400 order=grb lights=" + LightList(leds) + "\n"))
      << m_server.Process().Stderr();
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 100));
  const Colours colours = Pattern(100);
  ASSERT_TRUE(Arrives(pty, colours, Frame(Expected(colours, leds, "grb"))));

  const termios raw = pty.Settings();
  // (A rate qemu's termios translation knows, for the cross build's sake.)
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B230400));
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(raw.c_cflag & CLOCAL, 0u);

  m_server.Process().Signal(SIGTERM);
  ASSERT_TRUE(m_server.Process().WaitExit(kBoundMs));
  const termios after = pty.Settings(), &before = pty.Initial();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
}

TEST_F(AdalightTest, AnAdapterPulledOutAndPluggedInAgain) {
  std::unique_ptr<CPty> pty(new CPty(Link()));
  ASSERT_TRUE(pty->Plug());
  ASSERT_TRUE(m_server.Start(Lights(3) + "device ada adalight " + Link() + "\n"));
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 3));
  ASSERT_TRUE(Arrives(*pty, Pattern(3, 1), Frame(Expected(Pattern(3, 1), Range(0, 3)))));

  pty.reset();
  CChildProcess& server = m_server.Process();
  const std::string gone = "halovaned: device ada: cannot open " + Link() +
                           ": No such file or directory; trying again every second\n";
  for (int i = 0; i < 40 && server.Stderr().find(gone) == std::string::npos; i++) {
    ASSERT_TRUE(m_client.Send(Pattern(3, 2)));
    usleep(100000);
  }
  ASSERT_NE(server.Stderr().find(gone), std::string::npos) << server.Stderr();
  EXPECT_NE(server.Stderr().find("halovaned: device ada: lost " + Link() + ": "), std::string::npos)
      << server.Stderr();

  pty.reset(new CPty(Link()));
  ASSERT_TRUE(pty->Plug());
  ASSERT_TRUE(Arrives(*pty, Pattern(3, 3), Frame(Expected(Pattern(3, 3), Range(0, 3)))));
  const std::string log = server.Stderr();
  EXPECT_EQ(Count(log, "halovaned: device ada: opened " + Link() + " at 115200 baud\n"), 2) << log;
  EXPECT_EQ(Count(log, gone), 1) << log;
}

TEST_F(AdalightTest, APathThatIsNoSerialDeviceIsTriedOnceASecond) {
  const std::string path = m_dir.File("not-a-tty");
  WriteFile(path, "");
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
  ASSERT_TRUE(m_server.Start(Lights(1) + "device ada adalight " + path + "\n"));
  ASSERT_TRUE(m_server.Process().WaitForOutput("device ada: cannot open", kBoundMs, true));
  const auto start = Clock::now();
  int opens = 0;
  char buffer[4096];
  while (Clock::now() - start < std::chrono::milliseconds(3500)) {
    pollfd p = {watch, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      opens += (e->mask & IN_OPEN) ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  EXPECT_GE(opens, 2);
  EXPECT_LE(opens, 4);
  EXPECT_EQ(Count(m_server.Process().Stderr(), "halovaned: device ada: cannot open " + path +
                                                   ": not a serial device; trying again every "
                                                   "second\n"),
            1)
      << m_server.Process().Stderr();
}

// A port nobody drains: once its bytes stop leaving it is failing, said once; it is as
// opened again once they leave.
TEST_F(AdalightTest, APortNobodyDrainsIsFailingUntilItDrains) {
  CPty pty(Link());
  ASSERT_TRUE(pty.Plug());
  std::vector<int> leds;
  for (int i = 0; i < 1000; i++)
    leds.push_back(i % 100);
  ASSERT_TRUE(m_server.Start(Lights(100) + "device ada adalight " + Link() +
                             " lights=" + LightList(leds) + "\n"));
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 100));
  CChildProcess& p = m_server.Process();
  const std::string stuck = "halovaned: device ada: " + Link() +
                            " takes nothing: no byte has left for 2 s; frames are dropped until "
                            "it drains\n";
  const std::string opened = "halovaned: device ada: opened " + Link() + " at 115200 baud\n";
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  int frame = 0;
  for (; Count(p.Stderr(), stuck) == 0 && Clock::now() < deadline; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(100, frame)));
    usleep(20000);
  }
  for (int i = 0; i < 50; i++, frame++)
    ASSERT_TRUE(m_client.Send(Pattern(100, frame)));
  EXPECT_EQ(Count(p.Stderr(), stuck), 1) << p.Stderr();
  EXPECT_EQ(Count(p.Stderr(), opened), 1) << p.Stderr();

  std::string bytes;
  for (; Count(p.Stderr(), opened) < 2 && Clock::now() < deadline; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(100, frame)));
    while (pty.Read(4096, bytes, 20)) {
    }
  }
  EXPECT_EQ(Count(p.Stderr(), opened), 2) << p.Stderr();
}

}  // namespace
