#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "halovane-grab.h"
#include "halovane-lib.h"
#include "util/misc.h"

int main(int argc, char** argv) {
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
  if (g_flagmanager.m_fork && fork() != 0)
    return 0;

  std::signal(SIGTERM, SignalHandler);
  std::signal(SIGINT, SignalHandler);
  return Run();
}
