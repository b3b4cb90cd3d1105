// The announcement and the browse of a build made without them (HALOVANE_ANNOUNCE off).
#include "announce.h"

std::unique_ptr<COutput> MakeAnnouncer(const std::vector<_Service>& services, std::string& error) {
  (void)services;
  error = "this halovaned was built without announcing on the LAN";
  return nullptr;
}

bool CanAnnounce() {
  return false;
}

std::unique_ptr<COutput> MakeBrowse() {
  return nullptr;
}
