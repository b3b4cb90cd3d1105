#pragma once

// The server's command line.

#include <string>

struct _Args {
  std::string config;  // empty: the default configuration
  std::string host = "127.0.0.1";
  int port = -1;  // -1: the default port
  std::string httpHost;
  int httpPort = -1;  // -1: as the lights file says
  std::string record;
  std::string state;  // empty: nothing survives a restart
  bool preview = false;
  bool check = false;  // only read the configuration
  bool help = false;
};

// False with a text for a bad command line.
bool ParseArgs(int argc, char** argv, _Args& args, std::string& error);
const char* HelpText();
