// The 16 entry points: each one hands over to the handle's client, so nothing inside
// the library calls an exported name.
#include <new>

#include "client.h"
#include "halovane.h"
#include "options.h"

// C linkage keeps the names unmangled for C callers and dlsym; default visibility exports them
// even where the build hides symbols.
#define HALOVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Valid only for a pointer from halovane_init that has not been destroyed: the cast checks
// nothing.
CClient* Client(void* h) {
  return static_cast<CClient*>(h);
}

}  // namespace

HALOVANE_EXPORT void* halovane_init(void) {
  return new CClient();
}

HALOVANE_EXPORT void halovane_destroy(void* h) {
  // Deleting null does nothing, so this needs no test of the handle.
  delete Client(h);
}

HALOVANE_EXPORT int halovane_connect(void* h, const char* address, int port, int usectimeout) {
  // A null handle gives 0, the same as a failed call.
  return h ? Client(h)->Connect(address, port, usectimeout) : 0;
}

HALOVANE_EXPORT int halovane_setpriority(void* h, int priority) {
  return h ? Client(h)->SetPriority(priority) : 0;
}

HALOVANE_EXPORT const char* halovane_geterror(void* h) {
  return h ? Client(h)->Error() : "no handle";
}

HALOVANE_EXPORT int halovane_getnrlights(void* h) {
  return h ? Client(h)->LightCount() : 0;
}

HALOVANE_EXPORT const char* halovane_getlightname(void* h, int light) {
  // The name belongs to the client's light list, so a call that adopts another list, such as a
  // send or a ping, can end its life.
  return h ? Client(h)->LightName(light) : nullptr;
}

HALOVANE_EXPORT int halovane_getnroptions(void* h) {
  (void)h;
  // The options are the same for every handle, so a null one gets an answer too.
  return OptionCount();
}

HALOVANE_EXPORT const char* halovane_getoptiondescript(void* h, int option) {
  (void)h;
  return OptionDescription(option);
}

HALOVANE_EXPORT int halovane_setoption(void* h, int light, const char* option) {
  return h ? Client(h)->SetOption(light, option) : 0;
}

HALOVANE_EXPORT const char* halovane_getoption(void* h, int light, const char* option) {
  // The text lies in a buffer of the client that the next query overwrites.
  return h ? Client(h)->GetOption(light, option) : nullptr;
}

HALOVANE_EXPORT int halovane_setscanrange(void* h, int width, int height) {
  return h ? Client(h)->SetScanRange(width, height) : 0;
}

HALOVANE_EXPORT void halovane_addpixel(void* h, int* rgb) {
  if (h)
    Client(h)->AddPixel(rgb);
}

HALOVANE_EXPORT void halovane_addpixelxy(void* h, int x, int y, int* rgb) {
  if (h)
    Client(h)->AddPixelXY(x, y, rgb);
}

HALOVANE_EXPORT int halovane_sendrgb(void* h, int sync, int* outputused) {
  return h ? Client(h)->Send(sync, outputused) : 0;
}

HALOVANE_EXPORT int halovane_ping(void* h) {
  return h ? Client(h)->Ping() : 0;
}
