#pragma once

// The program's standard streams.

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that nothing the
// program opens later takes its place: messages meant for the console would go into
// that file or socket.
void OpenMissingStandardStreams();

// Clears the screen when standard output is a terminal; writes nothing otherwise.
void ClearScreen();
