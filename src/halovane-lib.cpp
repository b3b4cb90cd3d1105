/*
 * Opens a shared library with the dynamic loader and fills the global function pointers from its
 * symbols. halovane_loadlibrary drives this: it closes a library opened earlier, opens the new
 * one, then has Bind look up one symbol after another through the handle in p_halovane. The
 * pointers start out null, so a load must have succeeded before a call goes through any of them.
 */
#include "halovane-lib.h"

#include <dlfcn.h>

halovane_init_t halovane_init;
halovane_destroy_t halovane_destroy;
halovane_connect_t halovane_connect;
halovane_setpriority_t halovane_setpriority;
halovane_geterror_t halovane_geterror;
halovane_getnrlights_t halovane_getnrlights;
halovane_getlightname_t halovane_getlightname;
halovane_getnroptions_t halovane_getnroptions;
halovane_getoptiondescript_t halovane_getoptiondescript;
halovane_setoption_t halovane_setoption;
halovane_getoption_t halovane_getoption;
halovane_setscanrange_t halovane_setscanrange;
halovane_addpixel_t halovane_addpixel;
halovane_addpixelxy_t halovane_addpixelxy;
halovane_sendrgb_t halovane_sendrgb;
halovane_ping_t halovane_ping;

void* p_halovane = nullptr;

namespace {

// Looks one symbol up into its pointer; true when the loader reported an error.
template <typename T>
bool Bind(T& pointer, const char* name, const char*& error) {
  pointer = reinterpret_cast<T>(dlsym(p_halovane, name));
  // A null from dlsym doesn't prove failure, so dlerror decides: it returns null unless an error
  // arose since its last call, and clears what it reports.
  error = dlerror();
  return error != nullptr;
}

}  // namespace

const char* halovane_loadlibrary(const char* filename) {
  if (p_halovane) {
    dlclose(p_halovane);
    p_halovane = nullptr;
  }

  // RTLD_NOW resolves the library's undefined symbols here, so an unresolved one fails the load
  // instead of a later call.
  p_halovane = dlopen(filename ? filename : "libhalovane.so", RTLD_NOW);
  if (!p_halovane)
    return dlerror();

  const char* error = nullptr;
  // Drops an error left from earlier, which the first Bind would otherwise report as its own.
  dlerror();
  // The chain stops at the first symbol that fails, with that symbol's message in error.
  if (Bind(halovane_init, "halovane_init", error) ||
      Bind(halovane_destroy, "halovane_destroy", error) ||
      Bind(halovane_connect, "halovane_connect", error) ||
      Bind(halovane_setpriority, "halovane_setpriority", error) ||
      Bind(halovane_geterror, "halovane_geterror", error) ||
      Bind(halovane_getnrlights, "halovane_getnrlights", error) ||
      Bind(halovane_getlightname, "halovane_getlightname", error) ||
      Bind(halovane_getnroptions, "halovane_getnroptions", error) ||
      Bind(halovane_getoptiondescript, "halovane_getoptiondescript", error) ||
      Bind(halovane_setoption, "halovane_setoption", error) ||
      Bind(halovane_getoption, "halovane_getoption", error) ||
      Bind(halovane_setscanrange, "halovane_setscanrange", error) ||
      Bind(halovane_addpixel, "halovane_addpixel", error) ||
      Bind(halovane_addpixelxy, "halovane_addpixelxy", error) ||
      Bind(halovane_sendrgb, "halovane_sendrgb", error) ||
      Bind(halovane_ping, "halovane_ping", error))
    return error;
  return error;
}
