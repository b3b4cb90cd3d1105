#pragma once

// halovanectl's command line, read into the control core's command.

#include <string>

#include "command.h"
#include "protocol.h"
#include "setup-args.h"

struct _CtlArgs {
  std::string host = "127.0.0.1";
  int port = protocol::kDefaultPort;
  bool json = false;
  bool help = false;
  _Command command;
  _ConfigArgs config;  // config get | config put FILE, in place of a command
};

// False with a text for the user: a usage error, exit status 2.
bool ParseCtlArgs(int argc, char** argv, _CtlArgs& args, std::string& error);
std::string CtlUsage();
