#pragma once

// The web view: the lights live in a browser, and the server's clients and devices,
// served over HTTP from the server's own loop; the page drives the lights through the
// control core.

#include <memory>
#include <string>

#include "config.h"
#include "control.h"
#include "output.h"

// Serves on host:port (port 0: the system chooses) the browsers of this machine and of
// the allow lines; `address` tells the one taken. Null with a reason when the address
// is unusable, or when this server was built without the web view. The token is the one
// LoadConfig read from the http-token file.
std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     CControl& control, std::string& address, std::string& error);
