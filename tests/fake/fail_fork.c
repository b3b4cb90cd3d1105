/* Preloaded into a program under test: fork fails as it does when the system is out of
   processes. */
#include <errno.h>
#include <unistd.h>

__attribute__((visibility("default"))) pid_t fork(void) {
  errno = EAGAIN;
  return -1;
}
