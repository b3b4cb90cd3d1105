#pragma once

// halovanectl hue pair BRIDGE and hue areas BRIDGE: the server asks the bridge, and
// halovanectl asks the server again until the answer is there.

#include <string>

#include "command-line.h"

// Runs the command against the server; the exit status.
int RunHue(const _CtlArgs& args);
