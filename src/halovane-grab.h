#pragma once

#include "flagmanager-grab.h"

// Raised by the signal handler and when a grab run has ended; never lowered.
extern volatile bool stop;

extern CFlagManagerX11 g_flagmanager;

// Connects to the light server (retrying every 10 seconds while that fails), applies
// the library options and runs one grab. Returns the process exit status.
int Run();

void SignalHandler(int signal);
