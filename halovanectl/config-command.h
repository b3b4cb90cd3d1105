#pragma once

// halovanectl config get | config put FILE: the lights file over the light protocol, in
// parts of a line each (config-get and config-put requests on one link).

#include <string>
#include <vector>

struct _ConfigArgs {
  std::string action;  // "get" or "put"; empty: no config command
  std::string file;    // put: the file to send
};

// `words`: what follows "config". False with a text for the user.
bool ParseConfigArgs(const std::vector<std::string>& words, _ConfigArgs& args, std::string& error);
// Carries it out; halovanectl's exit status. `json`: print the server's state after a put.
int RunConfig(const _ConfigArgs& args, const std::string& host, int port, bool json, int timeoutMs);
