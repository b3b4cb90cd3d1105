/*
 * Connects to the light server, runs one grab over that connection and ends. A failed attempt is
 * repeated after a pause until one succeeds or the stop flag is raised. Each attempt has its own
 * handle, which Grab takes over and destroys once the connection stands. The stop flag ties the
 * parts together: the signal handler, the grabber and Run all use it.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "grabber-getimage.h"
#include "halovane-grab.h"
#include "halovane-lib.h"
#include "util/console.h"
#include "util/misc.h"
#include "util/timeutils.h"

// Volatile so that the loops testing it read it afresh each time, since a signal handler or the
// grabber thread may change it meanwhile.
volatile bool stop = false;

CFlagManagerX11 g_flagmanager;

static const int kConnectTimeoutUs = 5000000;
static const int64_t kRetryPauseUs = 10000000;

void SignalHandler(int signal) {
  // The interrupted code may be inside stdio: one unbuffered write, nothing else. It may
  // also be about to read errno, which a failed write would change.
  static const char kTerm[] = "\ncaught SIGTERM\n";
  static const char kInt[] = "\ncaught SIGINT\n";
  const int savedErrno = errno;
  ssize_t written = 0;
  if (signal == SIGTERM) {
    written = write(STDOUT_FILENO, kTerm, sizeof kTerm - 1);
  } else if (signal == SIGINT) {
    written = write(STDOUT_FILENO, kInt, sizeof kInt - 1);
  } else {
    return;
  }
  (void)written;
  stop = true;
  errno = savedErrno;
}

// One grab run on a connected handle; the grabber's threads have ended when it returns.
static int Grab(void* halovane) {
  CGrabber* grabber = new CGrabberXGetImage(halovane, stop, g_flagmanager.m_sync);
  grabber->m_pixels = g_flagmanager.m_pixels;
  grabber->m_interval = g_flagmanager.m_interval;
  if (g_flagmanager.m_debug)
    grabber->SetDebug();
  // The result can be passed over: for type 0 the grabber's Process raises the stop flag and
  // returns before any capture.
  grabber->detectBox();
  grabber->Setup();

  const int result = grabber->StartGrabLoop();
  if (result != 0 || !grabber->m_error.empty())
    PrintError(grabber->m_error);
  // The grabber keeps a pointer to the handle, so it goes before the handle does.
  delete grabber;
  halovane_destroy(halovane);
  return result;
}

int Run() {
  ClearScreen();
  std::printf("\nHalovane-grab client 1.4b for DM500HD, DM800, DM8000, ET9000, VU+DUO. \n");
  std::printf("\n");

  while (!stop) {
    void* halovane = halovane_init();
    std::printf("Connecting to halovaned\n");

    if (!halovane_connect(halovane, g_flagmanager.m_address, g_flagmanager.m_port,
                          kConnectTimeoutUs) ||
        !halovane_setpriority(halovane, g_flagmanager.m_priority)) {
      // The error text is asked of the handle, so this must come before the handle is destroyed.
      PrintError(halovane_geterror(halovane));
      std::printf("Waiting 10 seconds before trying again\n");
      halovane_destroy(halovane);
      USleep(kRetryPauseUs, &stop);
      continue;
    }

    std::printf("Connected with halovanedeamon.\n");
    try {
      g_flagmanager.ParseHalovaneOptions(halovane);
    } catch (const std::string& error) {
      std::printf("Error.\n");
      PrintError(error);
      return 1;
    }

    if (Grab(halovane) != 0)
      return 1;
    // One finished grab ends the program: m_terminateGrabber is never lowered, so a second grab in
    // this process would leave its loop without sending a frame.
    stop = true;
  }

  std::printf("\nExiting\n");
  return 0;
}
