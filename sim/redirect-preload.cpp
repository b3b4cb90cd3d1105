// In the preloaded library only: the redirect is for the program it was loaded into,
// not for the programs that one starts (the shell behind system(), say). Under the
// emulator those are host programs, which a target library does not even fit.
#include <stdlib.h>

__attribute__((constructor)) static void ForgetPreload() {
  unsetenv("LD_PRELOAD");
}
