#pragma once

// SIGINT and SIGTERM end the server: the handler writes to a pipe that the main loop
// polls, so it wakes at once.

// Installs the handlers; the descriptor to poll, or -1.
int InstallStopSignals();
// The signal that arrived, 0 for none.
int CaughtSignal();
