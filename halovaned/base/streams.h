#pragma once

// Standard input, output and error as the process starts with them.

// Opens /dev/null on each of fds 0, 1 and 2 that is closed, so that nothing opened
// later takes their place and gets the log or the banner written into it. False when
// /dev/null cannot be opened.
bool OpenStandardStreams();
