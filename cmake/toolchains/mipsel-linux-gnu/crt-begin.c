// Linked first into every program and library of the receiver build, in place of GCC's
// own begin file, which Debian builds for release 2.

// The C++ runtime files each module's static destructors under this handle. When a
// library is unloaded, its destructors run before its code goes; at exit, this finds
// none left.
void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;

extern void __cxa_finalize(void*) __attribute__((weak));

__attribute__((destructor)) static void RunModuleDestructors(void) {
  if (__cxa_finalize)
    __cxa_finalize(__dso_handle);
}

// Read by libstdc++'s inline code (receiver.h); never set.
char halovane_libc_single_threaded = 0;
