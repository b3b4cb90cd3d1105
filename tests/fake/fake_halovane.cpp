// A recording stand-in for libhalovane.so, for tests that must see exactly which
// entry points the grab client calls, in which order and with what. Every call is
// appended as one line to the file named by HALOVANE_FAKE_LOG. What it answers comes
// from the environment:
//   HALOVANE_FAKE_CONNECT   "0": connect fails (default: succeeds)
//   HALOVANE_FAKE_PRIORITY  "0": setpriority fails
//   HALOVANE_FAKE_LIGHTS    light names, comma-separated (default: none)
//   HALOVANE_FAKE_OPTIONS   option descriptions, '|'-separated (default: none)
//   HALOVANE_FAKE_REFUSE    a setting text that setoption refuses
//   HALOVANE_FAKE_SEND      "0": sendrgb fails
//   HALOVANE_FAKE_SIGNAL    "N": raises SIGTERM inside the Nth sendrgb, "0" inside
//                           setscanrange (before the first frame)
// Frames are logged as one line per send with the cells added since the last one.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct SHandle {
  std::string error = "no error";
  std::vector<std::string> lights;
  std::vector<std::string> options;
  std::string frame;
  int cells = 0;
  int sends = 0;
};

std::vector<std::string> Split(const char* text, char separator) {
  std::vector<std::string> parts;
  if (!text || !*text)
    return parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    parts.push_back(part);
  return parts;
}

bool Enabled(const char* name) {
  const char* value = std::getenv(name);
  return !(value && std::string(value) == "0");
}

void Log(const char* format, ...) {
  const char* path = std::getenv("HALOVANE_FAKE_LOG");
  if (!path)
    return;
  FILE* file = std::fopen(path, "a");
  if (!file)
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

SHandle* H(void* h) {
  return static_cast<SHandle*>(h);
}

// Raises the signal on the calling thread, so that its handler has run when this returns.
void SignalAt(int call) {
  const char* at = std::getenv("HALOVANE_FAKE_SIGNAL");
  if (at && *at && std::atoi(at) == call)
    raise(SIGTERM);
}

}  // namespace

FAKE_EXPORT void* halovane_init() {
  Log("init");
  SHandle* h = new SHandle;
  h->lights = Split(std::getenv("HALOVANE_FAKE_LIGHTS"), ',');
  h->options = Split(std::getenv("HALOVANE_FAKE_OPTIONS"), '|');
  return h;
}

FAKE_EXPORT void halovane_destroy(void* h) {
  Log("destroy");
  delete H(h);
}

FAKE_EXPORT int halovane_connect(void* h, const char* address, int port, int timeout) {
  Log("connect %s %d %d", address ? address : "(null)", port, timeout);
  if (Enabled("HALOVANE_FAKE_CONNECT"))
    return 1;
  H(h)->error = "fake: connection refused";
  return 0;
}

FAKE_EXPORT int halovane_setpriority(void* h, int priority) {
  Log("setpriority %d", priority);
  if (Enabled("HALOVANE_FAKE_PRIORITY"))
    return 1;
  H(h)->error = "fake: priority refused";
  return 0;
}

FAKE_EXPORT const char* halovane_geterror(void* h) {
  Log("geterror");
  return H(h)->error.c_str();
}

FAKE_EXPORT int halovane_getnrlights(void* h) {
  Log("getnrlights");
  return static_cast<int>(H(h)->lights.size());
}

FAKE_EXPORT const char* halovane_getlightname(void* h, int light) {
  Log("getlightname %d", light);
  if (light < 0 || light >= static_cast<int>(H(h)->lights.size()))
    return nullptr;
  return H(h)->lights[light].c_str();
}

FAKE_EXPORT int halovane_getnroptions(void* h) {
  Log("getnroptions");
  return static_cast<int>(H(h)->options.size());
}

FAKE_EXPORT const char* halovane_getoptiondescript(void* h, int option) {
  Log("getoptiondescript %d", option);
  if (option < 0 || option >= static_cast<int>(H(h)->options.size()))
    return nullptr;
  return H(h)->options[option].c_str();
}

FAKE_EXPORT int halovane_setoption(void* h, int light, const char* option) {
  Log("setoption %d [%s]", light, option);
  const char* refuse = std::getenv("HALOVANE_FAKE_REFUSE");
  if (refuse && std::string(refuse) == option) {
    H(h)->error = std::string("fake: option refused: ") + option;
    return 0;
  }
  return 1;
}

FAKE_EXPORT const char* halovane_getoption(void* h, int light, const char* option) {
  Log("getoption %d %s", light, option);
  (void)h;
  return nullptr;
}

FAKE_EXPORT int halovane_setscanrange(void* h, int width, int height) {
  Log("setscanrange %d %d", width, height);
  (void)h;
  SignalAt(0);
  return 1;
}

FAKE_EXPORT void halovane_addpixel(void* h, int* rgb) {
  Log("addpixel");
  (void)h, (void)rgb;
}

FAKE_EXPORT void halovane_addpixelxy(void* h, int x, int y, int* rgb) {
  SHandle* handle = H(h);
  if (handle->cells < 4) {
    char cell[64];
    std::snprintf(cell, sizeof cell, " (%d,%d)=%d,%d,%d", x, y, rgb[0], rgb[1], rgb[2]);
    handle->frame += cell;
  }
  handle->cells++;
}

FAKE_EXPORT int halovane_sendrgb(void* h, int sync, int* outputused) {
  SHandle* handle = H(h);
  Log("sendrgb %d %s cells=%d%s", sync, outputused ? "ptr" : "null", handle->cells,
      handle->frame.c_str());
  handle->cells = 0;
  handle->frame.clear();
  SignalAt(++handle->sends);
  if (Enabled("HALOVANE_FAKE_SEND"))
    return 1;
  handle->error = "fake: send failed";
  return 0;
}

#ifndef FAKE_WITHOUT_PING
FAKE_EXPORT int halovane_ping(void* h) {
  Log("ping");
  (void)h;
  return 1;
}
#endif
