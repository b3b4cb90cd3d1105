#pragma once

// The web view: the lights live in a browser, and the server's clients and devices,
// served over HTTP from the server's own loop. Read-only.

#include <memory>
#include <string>

#include "config.h"
#include "output.h"
#include "status.h"

// Serves on host:port (port 0: the system chooses) the browsers of this machine and of
// the allow lines; `address` tells the one taken. Null with a reason when the address
// is unusable, or when this server was built without the web view.
std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     const CStatusSource& status, std::string& address,
                                     std::string& error);
