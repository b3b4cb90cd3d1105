// Setting the lights up with the real server: locate and the test patterns in the record,
// calibration that keeps a device's connection, and the lights file read and written
// from halovanectl and the web view while the grab client runs on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ctl-fixture.h"
#include "json-value.h"
#include "peers.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class Setup : public CControlTest, public testing::Test {};

const char* kThree = "light a 0 0 0.3 1\nlight b 0.3 0 0.6 1\nlight c 0.6 0 1 1\nfade 0\n";

TEST_F(Setup, LocateAndEachPatternShowAboveEverySourceInTheRecord) {
  ASSERT_TRUE(StartServer(kThree));
  ASSERT_EQ(Ctl({"colour", "ff0000", "-p", "0"}).status, 0);  // as high as a source goes
  ASSERT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("a") == Rgb{255, 0, 0}; }));

  const _CtlRun located = Ctl({"--json", "locate", "b", "-t", "60"});
  ASSERT_EQ(located.status, 0) << located.err;
  EXPECT_THAT(located.out, HasSubstr("\"winner\":\"locate\",\"sources\":[{\"kind\":\"locate\","
                                     "\"name\":\"b\",\"priority\":0"));
  EXPECT_TRUE(WaitForRecord([](const _Record& r) {
    return r.priority == 0 && r.Light("a") == Rgb{0, 0, 0} && r.Light("b") == Rgb{255, 255, 255} &&
           r.Light("c") == Rgb{0, 0, 0};
  }));
  // Each pattern takes the place of what showed before it.
  const std::pair<const char*, std::vector<Rgb>> patterns[] = {
      {"white", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      {"red", {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}},
      {"green", {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}}},
      {"blue", {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}}},
      {"ramp", {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}}};
  for (const auto& p : patterns) {
    ASSERT_EQ(Ctl({"pattern", p.first}).status, 0) << p.first;
    EXPECT_TRUE(WaitForRecord([&](const _Record& r) {
      return r.priority == 0 && r.Light("a") == p.second[0] && r.Light("b") == p.second[1] &&
             r.Light("c") == p.second[2];
    })) << p.first;
  }
  EXPECT_THAT(Ctl({"status"}).out, HasSubstr("showing: pattern ramp, priority 0, "));
  // Off ends it, and the colour at priority 0 shows again; a locate of 0 seconds too.
  ASSERT_EQ(Ctl({"pattern", "off"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("b") == Rgb{255, 0, 0}; }));
  ASSERT_EQ(Ctl({"locate", "c", "-t", "60"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("b") == Rgb{0, 0, 0}; }));
  ASSERT_EQ(Ctl({"locate", "c", "-t", "0"}).status, 0);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) { return r.Light("c") == Rgb{255, 0, 0}; }));

  const _CtlRun missing = Ctl({"locate", "d"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("locate: there is no light \"d\""));
  EXPECT_EQ(Ctl({"pattern"}).status, 2);
}

TEST_F(Setup, CalibrationAloneKeepsTheConnectionAndIsDroppedByAReload) {
  CTcpPeer opc;
  const std::string device = "device strip opc 127.0.0.1:" + std::to_string(opc.Port());
  ASSERT_TRUE(StartServer(std::string(kThree) + device + " gamma=2\n"));
  ASSERT_EQ(Ctl({"colour", "808080"}).status, 0);
  ASSERT_TRUE(opc.Accept(kBoundMs));
  std::string bytes;
  ASSERT_TRUE(opc.Read(4 + 9, bytes, kBoundMs));
  auto calibration = [&]() {
    const _CtlRun run = Ctl({"--json", "status"});
    CJsonValue state;
    std::string error;
    EXPECT_TRUE(CJsonValue::Parse(run.out, state, error)) << run.out;
    const CJsonValue* devices = state.Find("devices");
    if (!devices || devices->Items().empty())
      return std::string("none");
    const CJsonValue* c = devices->Items()[0].Find("calibration");
    return std::to_string(c->Find("red")->Number()).substr(0, 4) + " " +
           std::to_string(c->Find("gamma")->Number()).substr(0, 4) + " " +
           std::to_string(static_cast<int>(c->Find("min")->Number()));
  };
  EXPECT_EQ(calibration(), "1.00 2.00 0");
  const _CtlRun set = Ctl({"calibrate", "strip", "red=0.9", "min=4"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(calibration(), "0.90 2.00 4");
  const _CtlRun far = Ctl({"calibrate", "strip", "gamma=9"});
  EXPECT_EQ(far.status, 1);
  EXPECT_THAT(far.err, HasSubstr("calibrate: gamma 9 is out of range, 0.1 to 5"));
  EXPECT_EQ(Ctl({"calibrate", "strip", "white=1"}).status, 2);

  // The file's calibration changes alone: the same connection takes the frames on.
  WriteFile(Server().ConfigPath(), std::string(kThree) + device + " gamma=2.2 blue=0.8\n");
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_EQ(calibration(), "1.00 2.20 0");  // what calibrate set is gone
  ASSERT_TRUE(opc.Read(4 + 9, bytes, kBoundMs)) << "frames on the first connection";
  EXPECT_FALSE(opc.Accept(300)) << "a second connection";
  // Anything else on the line makes a new device, and a new connection.
  WriteFile(Server().ConfigPath(), std::string(kThree) + device + " gamma=2.2 rate=50\n");
  ASSERT_EQ(Ctl({"reload"}).status, 0);
  EXPECT_TRUE(opc.Accept(kBoundMs));
}

// calibrate reaches the strip with the next frame: once its answer is in, no datagram of
// the old bytes follows. Values that change nothing give the frame's bytes as they were.
TEST_F(Setup, CalibrateChangesTheBytesAtOnce) {
  CUdpPeer ddp;
  ASSERT_TRUE(StartServer(
      Lights(20) + "fade 0\ndevice strip ddp 127.0.0.1:" + std::to_string(ddp.Port()) + "\n"));
  ASSERT_EQ(Ctl({"colour", "c8c8c8"}).status, 0);  // sent again at every tick
  std::string d;
  ASSERT_TRUE(ddp.Receive(d, kBoundMs));
  auto led = [](const char* hex) {
    std::string strip;
    for (int i = 0; i < 20; i++)
      strip += hex;
    return strip;
  };
  EXPECT_EQ(Hex(d.substr(10)), led("c8c8c8"));
  const std::pair<std::vector<std::string>, const char*> steps[] = {
      {{"green=0.9", "blue=0.8", "gamma=2.2", "min=4"}, "95775b"},
      {{"red=0.5"}, "21775b"},  // the others stay: 100, then 255 * (100 / 255) ^ 2.2
      {{"red=1", "green=1", "blue=1", "gamma=1", "min=0"}, "c8c8c8"}};
  for (const auto& step : steps) {
    std::vector<std::string> args = {"calibrate", "strip"};
    args.insert(args.end(), step.first.begin(), step.first.end());
    ASSERT_EQ(Ctl(args).status, 0) << step.second;
    ddp.Drain();  // what left before the answer
    ASSERT_TRUE(ddp.Receive(d, kBoundMs)) << step.second;
    EXPECT_EQ(Hex(d.substr(10)), led(step.second));
  }
}

const char* kLayout =
    "# The strip behind the TV.\n"
    "layout top=4 right=2 bottom=4 left=2 depth=0.2\n"
    "\n"
    "fade 0   # cuts\n";

TEST_F(Setup, HalovanectlReadsAndWritesTheFileAndIsToldWhatIsWrong) {
  ASSERT_TRUE(StartServer(kLayout));
  const std::string path = Server().ConfigPath();
  const _CtlRun got = Ctl({"config", "get"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, kLayout);

  // Refused, each with its line, and the file as it was.
  const std::string wrong = m_dir.File("wrong.conf");
  const std::pair<std::string, std::string> refused[] = {
      {std::string(kLayout) + "device tv wled 10.0.0.5 lights=top-1..top-9\n",
       path + ":5: device \"tv\": no light \"top-9\" for the range \"top-1..top-9\""},
      {std::string(kLayout) + "http-token token\n",
       path + ":5: http-token names a file on the server (" + path.substr(0, path.rfind('/') + 1) +
           "token), which a change from the page or halovanectl may not add or change; edit "
           "the lights file on the machine itself for that"},
      {std::string(kLayout) + "device strip adalight /dev/ttyUSB0\n",
       path + ":5: a serial device names a device node on the server (/dev/ttyUSB0)"},
      // A damaged file: a line ended by a carriage return alone, bytes of no text.
      {"layout top=4 right=2\rbottom=4 left=2\n\x01\xff\xfe\n",
       path + ":1: a carriage return inside a line"},
  };
  for (const auto& r : refused) {
    WriteFile(wrong, r.first);
    const _CtlRun put = Ctl({"config", "put", wrong});
    EXPECT_EQ(put.status, 1) << r.second;
    EXPECT_THAT(put.err, HasSubstr("refused: the lights file was not written"));
    EXPECT_THAT(put.err, HasSubstr("\n" + r.second)) << put.err;
    EXPECT_EQ(ReadFile(path), kLayout);
  }
  EXPECT_EQ(access((path + ".bak").c_str(), F_OK), -1) << "nothing written, nothing kept";

  // A file of several parts, comments in UTF-8 among its lines, written as it came.
  std::string good = kLayout;
  good.replace(good.find("top=4"), 5, "top=5");
  for (int i = 0; i < 400; i++)
    good += "# line " + std::to_string(i) + ": caf\xc3\xa9, \t tabs and all\n";
  good += "light extra 0 0 1 1\r\n";
  WriteFile(wrong, good);
  const _CtlRun put = Ctl({"config", "put", wrong});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(ReadFile(path), good);
  EXPECT_EQ(ReadFile(path + ".bak"), kLayout);
  EXPECT_TRUE(WaitForLog(": 14 lights, 0 devices; the lights changed"));
  const _CtlRun back = Ctl({"config", "get"});
  EXPECT_EQ(back.out, good);
}

#ifdef HALOVANE_WEB_VIEW
// One request to the web view, its whole answer read until the server closes.
std::string Http(int port, const std::string& method, const std::string& headers,
                 const std::string& body) {
  CRawClient c;
  if (!c.Connect(port))
    return "";
  c.Send(method + " /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return c.Read(kBoundMs);
}

std::string HeaderOf(const std::string& answer, const std::string& name) {
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos)
    return "";
  const size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

TEST_F(Setup, AChangeFromThePageIsWrittenWithItsCommentsWhileTheGrabClientRunsOn) {
  ASSERT_TRUE(StartServer(kLayout, {"--http", "127.0.0.1:0"}));
  ASSERT_TRUE(
      Server().Process().WaitForOutput("halovaned web view on http://127.0.0.1:", kBoundMs));
  const std::string& out = Server().Process().Stdout();
  const int web = std::atoi(out.c_str() + out.find("http://127.0.0.1:") + 17);
  ASSERT_TRUE(StartGrab());
  ASSERT_TRUE(WaitForRecord([](const _Record& r) {
    return r.lights.size() == 12 && r.Light("top-1") == Rgb{128, 128, 128};
  })) << m_grab.Stdout();

  const std::string read = Http(web, "GET", "", "");
  ASSERT_THAT(read, HasSubstr("HTTP/1.1 200"));
  EXPECT_EQ(read.substr(read.find("\r\n\r\n") + 4), kLayout);
  const std::string tag = HeaderOf(read, "ETag");
  ASSERT_FALSE(tag.empty()) << read;

  // A strip fed at the middle of the bottom, with a gap for a sound bar on the top.
  std::string changed = kLayout;
  changed.replace(changed.find("depth=0.2"), 9,
                  "depth=0.2 start=bottom-right offset=2 gap=top:2..3");
  const std::string text = "Content-Type: text/plain; charset=utf-8\r\n";
  const std::string saved = Http(web, "PUT", text + "If-Match: " + tag + "\r\n", changed);
  ASSERT_THAT(saved, HasSubstr("HTTP/1.1 200")) << saved;
  EXPECT_NE(HeaderOf(saved, "ETag"), tag);
  EXPECT_THAT(saved, HasSubstr("{\"name\":\"bottom-3\""));  // the state, its lights new
  EXPECT_EQ(ReadFile(Server().ConfigPath()), changed);
  EXPECT_EQ(ReadFile(Server().ConfigPath() + ".bak"), kLayout);
  EXPECT_TRUE(WaitForRecord([](const _Record& r) {
    return r.lights.size() == 10 && r.lights[0].first == "bottom-3" &&
           r.Light("top-2") == Rgb{128, 128, 128};
  })) << m_grab.Stdout();
  EXPECT_TRUE(m_grab.Running());
  EXPECT_THAT(m_grab.Stdout(), Not(HasSubstr("Error while sending")));

  // Made from the file as it was: refused, and the file stays the new one.
  const std::string stale = Http(web, "PUT", text + "If-Match: " + tag + "\r\n", kLayout);
  EXPECT_THAT(stale, HasSubstr("HTTP/1.1 409"));
  EXPECT_EQ(ReadFile(Server().ConfigPath()), changed);
}
#endif

}  // namespace
