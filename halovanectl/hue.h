#pragma once

// halovanectl hue pair BRIDGE and hue areas BRIDGE: the server asks the bridge, and
// halovanectl asks the server again until the answer is there.

#include <string>

#include "command-line.h"

// The words after "hue"; false with a text for the user.
bool ParseHueArgs(int argc, char** argv, int i, _Command& command, std::string& error);
// Runs the command against the server; the exit status.
int RunHue(const _CtlArgs& args);
