// Open Pixel Control against a TCP listener in the test: whole messages on the right
// channel, a link that comes back after the device closed it, at most one attempt a
// second, and a device that stops reading costs frames but holds up nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "peers.h"

using testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

const int kBoundMs = 30000;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

std::string Message(int channel, const std::string& data) {
  std::string m = {static_cast<char>(channel), 0, static_cast<char>(data.size() >> 8),
                   static_cast<char>(data.size() & 255)};
  return m + data;
}

class OpcTest : public testing::Test {
 protected:
  // Sends frames until one arrives whole: the server may still be connecting.
  bool Arrives(CTcpPeer& peer, const Colours& colours, const std::string& message) {
    std::string got;
    for (int i = 0; i < 200; i++) {
      if (!m_client.Send(colours))
        return false;
      if (peer.Read(message.size(), got, 150)) {
        EXPECT_EQ(Hex(got), Hex(message));
        return got == message;
      }
    }
    return false;
  }

  CServerProcess m_server;
  CFrameClient m_client;
};

TEST_F(OpcTest, WholeMessagesAndALinkThatComesBackAfterTheDeviceClosedIt) {
  CTcpPeer peer;
  std::vector<int> leds;
  for (int i = 99; i >= 0; i--)
    leds.push_back(i);
  ASSERT_TRUE(m_server.Start(Lights(100) + "device pixels opc 127.0.0.1:" +
                             std::to_string(peer.Port()) + " channel=3 order=brg lights=l99..l0\n"))
      << m_server.Process().Stderr();
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 100));
  ASSERT_TRUE(peer.Accept(kBoundMs));
  const Colours first = Pattern(100, 1), second = Pattern(100, 2);
  ASSERT_TRUE(Arrives(peer, first, Message(3, Expected(first, leds, "brg"))));

  peer.CloseConnection();
  ASSERT_TRUE(peer.Accept(kBoundMs)) << m_server.Process().Stderr();
  ASSERT_TRUE(Arrives(peer, second, Message(3, Expected(second, leds, "brg"))));
  const std::string log = m_server.Process().Stderr();
  const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_EQ(Count(log, "halovaned: device pixels: connected to " + at + "\n"), 2) << log;
  EXPECT_EQ(Count(log, "halovaned: device pixels: connection to " + at +
                           " lost: closed by the device; trying again every second\n"),
            1)
      << log;
}

// Tried at most once a second; and logged change by change only until it keeps doing
// it: from the third connection on the changes are counted, not logged.
TEST_F(OpcTest, ADeviceThatHangsUpAtOnceIsTriedAtMostOnceASecond) {
  CTcpPeer peer;
  ASSERT_TRUE(m_server.Start(Lights(1) +
                             "device pixels opc 127.0.0.1:" + std::to_string(peer.Port()) + "\n"));
  ASSERT_TRUE(peer.Accept(kBoundMs));
  peer.CloseConnection();
  const auto start = Clock::now();
  int attempts = 0;
  while (Clock::now() - start < std::chrono::milliseconds(3500)) {
    if (peer.Accept(100)) {
      attempts++;
      peer.CloseConnection();
    }
  }
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 4);
  for (int i = 0; i < 60 && attempts < 4; i++) {
    if (peer.Accept(100)) {
      attempts++;
      peer.CloseConnection();
    }
  }
  usleep(200000);  // the last hang-up seen
  ASSERT_GE(attempts, 4);
  const std::string log = m_server.Process().Stderr();
  EXPECT_EQ(Count(log, "halovaned: device pixels: "), 4) << log;
  EXPECT_EQ(Count(log, "halovaned: device pixels: connected to "), 2) << log;
}

// A server that never answers (its queue of connections is full, so the handshake
// gets nowhere) is given up on after a while and tried again; meanwhile the client and
// another device go on.
TEST_F(OpcTest, AServerThatNeverAnswersIsGivenUpOnWhileTheOthersGoOn) {
  CTcpPeer peer(0, 0);
  peer.Fill();
  CUdpPeer wled;
  ASSERT_TRUE(
      m_server.Start(Lights(2) + "device mute opc 127.0.0.1:" + std::to_string(peer.Port()) +
                     "\ndevice quick wled 127.0.0.1:" + std::to_string(wled.Port()) + "\n"));
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 2));
  const std::string given =
      "halovaned: device mute: no answer from 127.0.0.1:" + std::to_string(peer.Port()) +
      "; trying again every second\n";
  int frames = 0;
  for (; frames < 600 && m_server.Process().Stderr().find(given) == std::string::npos; frames++) {
    ASSERT_TRUE(m_client.Send(Pattern(2, frames)));
    std::string d;
    ASSERT_TRUE(wled.Receive(d, kBoundMs)) << frames;
    ASSERT_EQ(Hex(d.substr(4)), Hex(Expected(Pattern(2, frames), Range(0, 2))));
    usleep(50000);
  }
  EXPECT_NE(m_server.Process().Stderr().find(given), std::string::npos)
      << m_server.Process().Stderr();
  EXPECT_GE(frames, 20) << "frames went on while it waited";
}

// The device takes nothing: the server's socket fills, its frames are dropped whole,
// while the client and a second device get every frame at once. What the device reads
// afterwards is whole messages, in order.
TEST_F(OpcTest, ADeviceThatStopsReadingLosesFramesWholeAndHoldsUpNothing) {
  CTcpPeer peer(2048);
  CUdpPeer wled;
  // 16384 LEDs: 300 messages of 48 KiB, more than the sockets hold.
  std::vector<int> leds;
  for (int round = 0; round < 64; round++)
    for (int i = 0; i < 256; i++)
      leds.push_back(i);
  ASSERT_TRUE(m_server.Start(
      Lights(256) + "device slow opc 127.0.0.1:" + std::to_string(peer.Port()) + " lights=" +
      LightList(leds) + "\ndevice quick wled 127.0.0.1:" + std::to_string(wled.Port()) + "\n"));
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 256));
  ASSERT_TRUE(peer.Accept(kBoundMs));
  ASSERT_TRUE(m_server.Process().WaitForOutput("device slow: connected", kBoundMs, true));
  const int frames = 300;
  for (int frame = 0; frame < frames; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(256, frame)));
    std::string d;
    ASSERT_TRUE(wled.Receive(d, kBoundMs)) << frame;
    ASSERT_EQ(Hex(d.substr(4)), Hex(Expected(Pattern(256, frame), Range(0, 256)))) << frame;
  }
  const size_t size = 4 + leds.size() * 3;
  int next = 0, whole = 0;
  std::string message;
  while (peer.Read(size, message, 1000)) {
    while (next < frames && message != Message(0, Expected(Pattern(256, next), leds)))
      next++;
    ASSERT_LT(next, frames) << "message " << whole << " is no frame that was sent";
    next++;
    whole++;
  }
  EXPECT_GE(whole, 1);
  EXPECT_LT(whole, frames) << "the device's socket never filled";
}

// The web view's /api/state, where the build has the web view; empty without.
std::string State(CServerProcess& server) {
  const std::string& out = server.Process().Stdout();
  const std::string banner = "web view on http://127.0.0.1:";
  const size_t at = out.find(banner);
  if (at == std::string::npos)
    return "";
  CRawClient web;
  if (!web.Connect(std::atoi(out.c_str() + at + banner.size())))
    return "";
  web.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return web.Read(kBoundMs);
}

#ifdef HALOVANE_WEB_VIEW
const std::vector<std::string> kWebView = {"--http", "127.0.0.1:0"};
#else
const std::vector<std::string> kWebView;
#endif

// A device that accepts and then reads nothing: once its bytes stop leaving it is failing,
// said once in the log and shown in the web view's state, while frames go on to the
// other device; it is connected again as soon as it reads.
TEST_F(OpcTest, ADeviceWhoseBytesStopLeavingIsFailingUntilItReadsAgain) {
  CTcpPeer peer(2048);
  CUdpPeer wled;
  std::vector<int> leds;
  for (int round = 0; round < 4; round++)
    for (int i = 0; i < 256; i++)
      leds.push_back(i);
  ASSERT_TRUE(m_server.Start(
      Lights(256) + "device stuck opc 127.0.0.1:" + std::to_string(peer.Port()) + " lights=" +
          LightList(leds) + "\ndevice quick wled 127.0.0.1:" + std::to_string(wled.Port()) + "\n",
      kWebView));
  ASSERT_TRUE(m_client.Connect(m_server.Port(), 256));
  ASSERT_TRUE(peer.Accept(kBoundMs));
  CChildProcess& p = m_server.Process();
  const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
  const std::string stuck = "halovaned: device stuck: " + at +
                            " takes nothing: no byte has left "
                            "for 2 s; frames are dropped until it reads again\n";
  const std::string connected = "halovaned: device stuck: connected to " + at + "\n";
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  int frame = 0;
  for (; Count(p.Stderr(), stuck) == 0 && Clock::now() < deadline; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(256, frame)));
    std::string d;
    ASSERT_TRUE(wled.Receive(d, kBoundMs)) << frame;
    usleep(20000);
  }
  ASSERT_EQ(Count(p.Stderr(), stuck), 1) << p.Stderr();
  for (int i = 0; i < 50; i++, frame++)  // a second more: said once, not once a frame
    ASSERT_TRUE(m_client.Send(Pattern(256, frame)));
  EXPECT_EQ(Count(p.Stderr(), stuck), 1) << p.Stderr();
  EXPECT_EQ(Count(p.Stderr(), connected), 1) << p.Stderr();
  const std::string trouble = stuck.substr(stuck.find(at), stuck.size() - stuck.find(at) - 1);
  if (!kWebView.empty()) {
    EXPECT_THAT(State(m_server), HasSubstr("\"state\":\"" + trouble + "\",\"failing\":true"));
  }

  // It reads again: what it gets is whole messages, and it is connected once more.
  const size_t size = 4 + leds.size() * 3;
  std::string message;
  for (; Count(p.Stderr(), connected) < 2 && Clock::now() < deadline; frame++) {
    ASSERT_TRUE(m_client.Send(Pattern(256, frame)));
    while (peer.Read(size, message, 50))
      ASSERT_EQ(Hex(message.substr(0, 4)), Hex(Message(0, std::string(size - 4, 0)).substr(0, 4)))
          << "a message cut in two";
  }
  EXPECT_EQ(Count(p.Stderr(), connected), 2) << p.Stderr();
  if (!kWebView.empty()) {
    EXPECT_THAT(State(m_server),
                HasSubstr("\"state\":\"connected to " + at +
                          "\",\"failing\":false,\"lastError\":\"" + trouble + "\""));
  }
}

}  // namespace
