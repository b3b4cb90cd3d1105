// The announcement of a build without Avahi's client library, such as the receiver's.
#include "announce.h"

std::unique_ptr<COutput> MakeAnnouncer(const std::vector<_Service>& services, std::string& error) {
  (void)services;
  error =
      "this halovaned was built without announcing (Avahi's client library was not found when "
      "it was built)";
  return nullptr;
}

bool CanAnnounce() {
  return false;
}
