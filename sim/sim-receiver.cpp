// sim-receiver: writes a simulated receiver folder, plays pictures into it, pokes its
// registers, and runs a program against it.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "receiver.h"

#ifndef SIM_PRELOAD
#define SIM_PRELOAD ""
#endif
#ifndef SIM_EMULATOR
#define SIM_EMULATOR ""
#endif

namespace {

const char kUsage[] =
    "Usage:\n"
    "  sim-receiver create ROOT [--model M] [--cpuinfo TEXT] [--chipset TEXT]\n"
    "                           (--pattern NAME | --frame FILE.nv12) --size WxH\n"
    "      Writes the receiver folder ROOT: /proc files, size files in hex, and a sparse\n"
    "      dev/mem (offset = physical address) with the register block at 0x10100000 and\n"
    "      the picture in 128-byte stripes (in the DMA buffer at 0x0FC00000 when the\n"
    "      receiver is a Brcm7400). Prints where the planes went. Model default dm800se.\n"
    "  sim-receiver play ROOT (FILE.nv12 | --pattern NAME) [--fps F] [--loop] [--frames N]\n"
    "      Writes successive frames into the same memory, F per second (default 25).\n"
    "      A file plays once, or over and over with --loop; a pattern plays until\n"
    "      killed. --frames N stops after N frames.\n"
    "  sim-receiver set ROOT --register NAME=VALUE [--register NAME=VALUE ...]\n"
    "      Pokes a register field (width, luma_base, chroma_base, luma_stripe,\n"
    "      chroma_stripe; numbers, 0x for hex; stripes in rows) or writes a size file\n"
    "      (xres, yres; the text itself, e.g. 2d0).\n"
    "  sim-receiver exec ROOT -- COMMAND [ARG...]\n"
    "      Runs COMMAND with the path-redirect library preloaded, so that /proc/fb,\n"
    "      /proc/stb/..., /proc/cpuinfo and /dev/mem open inside ROOT.\n"
    "Patterns: bars, solid (grey), solid:Y,CB,CR, gradient, moving (a gradient that moves).\n";

// Fds 0 to 2 that are closed get /dev/null, so that no file opened later takes their
// place and gets the messages written into it.
bool OpenStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int null = open("/dev/null", O_RDWR);  // the lowest free one: fd itself
    if (null < 0)
      return false;
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return true;
}

int Fail(const std::string& message) {
  fprintf(stderr, "sim-receiver: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  fprintf(stderr, "sim-receiver: %s\n%s", message.c_str(), kUsage);
  return 1;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  char tail;
  return sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) == 2;
}

// The folder as an absolute path, since the program run against it may change folder.
bool AbsoluteRoot(const std::string& root, std::string& absolute) {
  char buffer[PATH_MAX];
  if (!realpath(root.c_str(), buffer))
    return false;
  absolute = buffer;
  return true;
}

int Create(const std::string& root, const std::vector<std::string>& args) {
  SReceiverFiles files;
  std::string pattern, frameFile, size;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (i + 1 >= args.size())
      return Usage("missing value after " + a);
    const std::string& value = args[++i];
    if (a == "--model")
      files.model = value;
    else if (a == "--cpuinfo")
      files.cpuinfo = value;
    else if (a == "--chipset")
      files.chipset = value;
    else if (a == "--pattern")
      pattern = value;
    else if (a == "--frame")
      frameFile = value;
    else if (a == "--size")
      size = value;
    else
      return Usage("unknown option " + a);
  }
  int width, height;
  if (!ParseSize(size, width, height))
    return Usage("create needs --size WxH");
  if (pattern.empty() == frameFile.empty())
    return Usage("create needs one of --pattern and --frame");

  SPicture picture;
  std::string error;
  if (!NewPicture(width, height, picture, error))
    return Fail(error);
  if (!pattern.empty()) {
    if (!MakePattern(pattern, 0, picture, error))
      return Fail(error);
  } else {
    FILE* in = fopen(frameFile.c_str(), "rb");
    const bool read = in && ReadFrame(in, picture);
    if (in)
      fclose(in);
    if (!read)
      return Fail("can't read a " + size + " NV12 frame from " + frameFile);
  }

  SLayout layout;
  if (!CReceiver(root).Create(files, picture, layout, error))
    return Fail(error);
  const SReceiverFiles written = Completed(files);
  printf(
      "box_type=%d\nsize=%dx%d\nluma_base=0x%08x\nluma_stripe=%d\nchroma_base=0x%08x\n"
      "chroma_stripe=%d\n",
      SimBoxType(written.model, written.cpuinfo, written.chipset), width, height, layout.lumaBase,
      layout.lumaStripe, layout.chromaBase, layout.chromaStripe);
  return 0;
}

void AddFrame(timespec& time, double fps) {
  const long long ns = time.tv_nsec + static_cast<long long>(1e9 / fps);
  time.tv_sec += static_cast<time_t>(ns / 1000000000);
  time.tv_nsec = static_cast<long>(ns % 1000000000);
}

int Play(const std::string& root, const std::vector<std::string>& args) {
  std::string file, pattern;
  double fps = 25.0;
  bool loop = false;
  long long frames = 0;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--loop") {
      loop = true;
      continue;
    }
    if (a.compare(0, 2, "--") != 0) {
      if (!file.empty())
        return Usage("play takes one file");
      file = a;
      continue;
    }
    if (i + 1 >= args.size())
      return Usage("missing value after " + a);
    const std::string& value = args[++i];
    char tail;
    if (a == "--pattern") {
      pattern = value;
    } else if (a == "--fps") {
      if (sscanf(value.c_str(), "%lf%c", &fps, &tail) != 1 || !(fps > 0.0 && fps <= 1000.0))
        return Usage("--fps takes a number above 0 and up to 1000");
    } else if (a == "--frames") {
      if (sscanf(value.c_str(), "%lld%c", &frames, &tail) != 1 || frames < 1)
        return Usage("--frames takes a number of 1 or more");
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (file.empty() == pattern.empty())
    return Usage("play needs a file or --pattern NAME");

  const CReceiver receiver(root);
  SLayout layout;
  int height;
  std::string error;
  SPicture picture;
  if (!receiver.ReadLayout(layout, height, error) ||
      !NewPicture(layout.width, height, picture, error))
    return Fail(error);

  FILE* in = nullptr;
  if (!file.empty() && !(in = fopen(file.c_str(), "rb")))
    return Fail("can't open " + file);

  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  long long played = 0;
  bool ok = true;
  while (frames == 0 || played < frames) {
    if (in) {
      if (!ReadFrame(in, picture)) {
        if (!loop || played == 0)
          break;
        rewind(in);
        if (!ReadFrame(in, picture))
          break;
      }
    } else if (!MakePattern(pattern, static_cast<int>(played), picture, error)) {
      ok = false;
      break;
    }
    if (played > 0)
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    if (!receiver.WritePicture(layout, picture, error)) {
      ok = false;
      break;
    }
    played++;
    AddFrame(next, fps);
  }
  if (in)
    fclose(in);
  if (!ok)
    return Fail(error);
  if (played == 0)
    return Fail("no whole frame of " + std::to_string(layout.width) + "x" + std::to_string(height) +
                " in " + file);
  printf("played %lld frames\n", played);
  return 0;
}

int Set(const std::string& root, const std::vector<std::string>& args) {
  if (args.empty())
    return Usage("set needs --register NAME=VALUE");
  const CReceiver receiver(root);
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] != "--register" || i + 1 >= args.size())
      return Usage("set takes --register NAME=VALUE");
    const std::string& pair = args[++i];
    const size_t equals = pair.find('=');
    if (equals == std::string::npos)
      return Usage("set takes --register NAME=VALUE");
    std::string error;
    if (!receiver.Set(pair.substr(0, equals), pair.substr(equals + 1), error))
      return Fail(error);
  }
  return 0;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= text.size();) {
    const size_t bar = text.find('|', start);
    const std::string part = text.substr(start, bar == std::string::npos ? bar : bar - start);
    if (!part.empty())
      parts.push_back(part);
    if (bar == std::string::npos)
      break;
    start = bar + 1;
  }
  return parts;
}

int Exec(const std::string& root, const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "--")
    return Usage("exec takes ROOT -- COMMAND [ARG...]");
  std::string absolute;
  if (!AbsoluteRoot(root, absolute))
    return Fail("no receiver folder " + root);

  const std::vector<std::string> emulator = Split(SIM_EMULATOR);
  std::vector<std::string> command;
  if (emulator.empty()) {
    std::string preload = SIM_PRELOAD;
    if (const char* existing = getenv("LD_PRELOAD"); existing && *existing)
      preload += std::string(":") + existing;
    // The library comes before the sanitizer runtime of an instrumented program.
    std::string asan = "verify_asan_link_order=0";
    if (const char* existing = getenv("ASAN_OPTIONS"); existing && *existing)
      asan = std::string(existing) + ":" + asan;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv("SIM_RECEIVER_ROOT", absolute.c_str(), 1);
  } else {
    // The emulator itself is a host program: the library must reach only its guest.
    command = emulator;
    command.push_back("-E");
    command.push_back(std::string("LD_PRELOAD=") + SIM_PRELOAD);
    command.push_back("-E");
    command.push_back("SIM_RECEIVER_ROOT=" + absolute);
  }
  command.insert(command.end(), args.begin() + 1, args.end());

  std::vector<char*> argv;
  for (std::string& part : command)
    argv.push_back(&part[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  return Fail(std::string("can't run ") + argv[0] + ": " + strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // exec hands the command its streams as it got them: a test of how a program meets
  // closed streams runs it through here.
  if (!(args.size() > 0 && args[0] == "exec") && !OpenStandardStreams())
    return 1;
  if (args.empty())
    return Usage("no command");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() < 2)
    return Usage(args[0] + " needs ROOT");
  const std::string& command = args[0];
  const std::string& root = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "create")
    return Create(root, rest);
  if (command == "play")
    return Play(root, rest);
  if (command == "set")
    return Set(root, rest);
  if (command == "exec")
    return Exec(root, rest);
  return Usage("unknown command " + command);
}
