/*
 * Recognises loopback addresses by their first characters, so a port may follow.
 */
#include "announce.h"

bool LoopbackOnly(const std::string& address) {
  return address.compare(0, 4, "127.") == 0 || address.compare(0, 5, "[::1]") == 0 ||
         address.compare(0, 9, "localhost") == 0;
}
