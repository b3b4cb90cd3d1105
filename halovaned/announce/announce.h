#pragma once

// The server announced on the LAN by mDNS/DNS-SD through the Avahi daemon, so that
// phones and home-automation hubs find it: `_halovane._tcp` on the protocol's port and
// `_http._tcp` for the web view. An output of the server: its link to the daemon, the
// system bus, is one more descriptor of the server's loop (avahi-client.h).

#include <memory>
#include <string>
#include <vector>

#include "output.h"

struct _Service {
  std::string type;  // "_halovane._tcp"
  int port = 0;
};

// Starts announcing `services` under "halovane on HOST", as soon as an Avahi daemon is
// there to do it; without one, one line of the log says so. Null with a reason only in
// a build made without announcing.
std::unique_ptr<COutput> MakeAnnouncer(const std::vector<_Service>& services, std::string& error);
// Whether this build can announce at all.
bool CanAnnounce();

// Browses the LAN for WLED controllers and Hue bridges through the Avahi daemon, and
// tells what it found in the server's state (`_Status::discovery`). Null in a build
// made without announcing.
std::unique_ptr<COutput> MakeBrowse();

// Whether a socket address as the server prints it ("127.0.0.1:24817", "[::1]:8080")
// is reached only from this machine.
bool LoopbackOnly(const std::string& address);
