#pragma once

// The server's log on standard error, "halovaned: " and one line. On a terminal the
// lines go out without blocking, as the preview's do: while the terminal takes nothing
// they wait in a short queue, and what does not fit is dropped and counted.

#include <string>

void Log(const std::string& text);
// Gives lines still queued a moment to go out, at the end.
void FinishLog();
