#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "halovane-grab.h"
#include "halovane-lib.h"
#include "util/console.h"
#include "util/misc.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream would be taken by the first file
  // or socket, and the console's text would go there.
  OpenMissingStandardStreams();
  // A reader of the output that has gone (a logger that died) must not end the program:
  // the writes fail instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Whole lines in order even when the output goes to a file or a pipe: the signal
  // handler writes past the stream's buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  if (const char* error = halovane_loadlibrary(nullptr)) {
    std::printf("Error: %s", error);
    return 1;
  }

  try {
    g_flagmanager.ParseFlags(argc, argv);
  } catch (const std::string& error) {
    PrintError(error);
    g_flagmanager.PrintHelpMessage();
    return 1;
  }

  if (g_flagmanager.m_showHelp) {
    g_flagmanager.PrintHelpMessage();
    return 1;
  }
  if (g_flagmanager.m_listOptions) {
    g_flagmanager.PrintHalovaneOptions();
    return 1;
  }
  if (g_flagmanager.m_fork) {
    const pid_t child = fork();
    if (child < 0) {
      PrintError(std::string("Can't fork: ") + std::strerror(errno));
      return 1;
    }
    if (child != 0)
      return 0;
  }

  std::signal(SIGTERM, SignalHandler);
  std::signal(SIGINT, SignalHandler);
  return Run();
}
