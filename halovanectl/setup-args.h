#pragma once

// halovanectl's commands for setting the lights up: locate, pattern and calibrate, read
// into the control core's command; hue pair | areas; and config get | put.

#include <string>
#include <vector>

#include "command.h"

bool IsSetupCommand(const std::string& name);
// `words`: what follows the command's name. False with a text for the user.
bool ParseSetupArgs(const std::vector<std::string>& words, _Command& command, std::string& error);
// hue pair BRIDGE | hue areas BRIDGE: `words` after "hue".
bool ParseHueArgs(const std::vector<std::string>& words, _Command& command, std::string& error);

struct _ConfigArgs {
  std::string action;  // "get" or "put"; empty: no config command
  std::string file;    // put: the file to send
};

// `words`: what follows "config". False with a text for the user.
bool ParseConfigArgs(const std::vector<std::string>& words, _ConfigArgs& args, std::string& error);
