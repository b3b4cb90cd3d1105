#pragma once

// The server's log on standard error, "halovaned: " and one line. Whatever standard
// error is (a terminal, a pipe nobody reads, a socket of the journal) a line never
// waits: what the reader does not take at once waits in a short queue, and lines beyond
// it are dropped and counted in the next line that gets through.

#include <cstdint>
#include <string>

void Log(const std::string& text);
// The same for a line that may come many times over (a refusal per connection): the
// first of each `cause` is logged, the next ones within a minute are counted and told
// in one line when the minute is over.
void LogRepeating(const std::string& cause, const std::string& text);
// Writes more of the queue and the counts of repeats that fell due; the time to come
// back, or -1 for nothing waiting.
int64_t ServiceLog(int64_t nowUs);
// Gives lines still queued a moment to go out, at the end.
void FinishLog();
