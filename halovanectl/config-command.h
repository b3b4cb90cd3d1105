#pragma once

// halovanectl config get | config put FILE: the lights file over the light protocol, in
// parts of a line each (config-get and config-put requests on one link).

#include <string>

#include "setup-args.h"

// Carries it out; halovanectl's exit status. `json`: print the server's state after a put.
int RunConfig(const _ConfigArgs& args, const std::string& host, int port, bool json, int timeoutMs);
