#pragma once

// SIGINT and SIGTERM end the server, SIGHUP has it read its lights file again: the
// handler writes to a pipe that the main loop polls, so it wakes at once.

// A reader of the output, the log or the record that went away makes writes fail
// instead of ending the server.
void IgnoreBrokenPipes();
// Installs the handlers; the descriptor to poll, or -1.
int InstallStopSignals();
// The signal that arrived, 0 for none.
int CaughtSignal();
// Whether SIGHUP arrived since the last call; empties the pipe.
bool TakeReload();
