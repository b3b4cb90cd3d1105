#pragma once

// GET /api/discovered: the WLED controllers and Hue bridges that the server found on the
// LAN, for the setup to offer. Read as the state is, without a token.

#include <string>

#include "control.h"

// {"available":true,"state":"browsing","found":[{"type":"wled","name":"...","host":"...",
// "address":"...","port":80}, ...]}; "state" is why not where it is not browsing, and
// "available" false where the build does not browse.
std::string DiscoveredJson(const _DiscoveryStatus& discovery);
// The same of the server's state as it is now.
std::string DiscoveredJson(const CControl& control);
