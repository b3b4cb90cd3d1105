/* A small client of halovaned: drives the lights with a moving pattern, to try the
 * server and its configuration without a receiver.
 *
 *   halovane-example [--address A] [--port P] [--priority N] [--seconds S] [--nosync]
 *                    [--option [LIGHT:]NAME=VALUE]... [rainbow | chase | RRGGBB]
 *
 * It keeps sending while the server is away, so the lights come back on their own
 * when it returns. Ctrl-C ends it.
 */
#include <ctype.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "halovane.h"

/* The perimeter sum in AlongEdge, 2 * (32 + 18), is 100, so neighbouring edge cells lie 0.01 of a
   lap apart. */
#define WIDTH 32
#define HEIGHT 18
#define MAX_OPTIONS 16

/* Written by the signal handler and read by the loop in main; this type is what C lets a handler
   store to. */
static volatile sig_atomic_t stopped = 0;

static void OnSignal(int signal) {
  (void)signal;
  stopped = 1;
}

/* Any hue works, since floor keeps only the fraction of a turn. Each sixth of the turn holds one
   channel full, one at zero and ramps the third by t. For h = 0.25, f is 1.5, so sector 1 with t =
   0.5 gives 128, 255, 0. */
static void Hue(double h, int rgb[3]) {
  double f = (h - floor(h)) * 6.0;
  int sector = (int)f;
  double t = f - sector;
  double v[3];
  switch (sector) {
    case 0:
      v[0] = 1;
      v[1] = t;
      v[2] = 0;
      break;
    case 1:
      v[0] = 1 - t;
      v[1] = 1;
      v[2] = 0;
      break;
    case 2:
      v[0] = 0;
      v[1] = 1;
      v[2] = t;
      break;
    case 3:
      v[0] = 0;
      v[1] = 1 - t;
      v[2] = 1;
      break;
    case 4:
      v[0] = t;
      v[1] = 0;
      v[2] = 1;
      break;
    default:
      v[0] = 1;
      v[1] = 0;
      v[2] = 1 - t;
      break;
  }
  for (int i = 0; i < 3; i++)
    rgb[i] = (int)(v[i] * 255 + 0.5);
}

/* Position of a cell along the edge, 0 to 1 clockwise from the top left. */
static double AlongEdge(int x, int y) {
  const double w = WIDTH, h = HEIGHT, round = 2 * (w + h);
  if (y == 0)
    return x / round;
  if (x == WIDTH - 1)
    return (w + y) / round;
  if (y == HEIGHT - 1)
    return (w + h + (w - 1 - x)) / round;
  /* Left column, going up: (0, 16) gives 0.83 and (0, 1) gives 0.98. Cells inside the grid also
     end here and take their row's left-edge position. */
  return (2 * w + h + (h - 1 - y)) / round;
}

/* Queues one colour for every cell of the grid; nothing goes out until main calls
   halovane_sendrgb. */
static void Paint(void* h, const char* pattern, double seconds) {
  unsigned solid = 0;
  /* The length test matters: sscanf alone would accept "chase", reading its leading c as a hex
     digit. */
  int fixed = strlen(pattern) == 6 && sscanf(pattern, "%6x", &solid) == 1;
  for (int y = 0; y < HEIGHT; y++) {
    for (int x = 0; x < WIDTH; x++) {
      int rgb[3] = {0, 0, 0};
      if (fixed) {
        rgb[0] = (solid >> 16) & 255;
        rgb[1] = (solid >> 8) & 255;
        rgb[2] = solid & 255;
      } else if (strcmp(pattern, "chase") == 0) {
        /* The head makes a lap in four seconds. After one second it is at 0.25, so a cell at 0.24
           gives -0.01, which wraps to 0.99 and is lit. */
        double d = AlongEdge(x, y) - fmod(seconds / 4.0, 1.0);
        d -= floor(d);
        if (d < 0.08 || d > 0.98)
          rgb[0] = rgb[1] = rgb[2] = 255;
      } else {
        /* One full turn of hues spans the width, and the whole pattern shifts by a turn every five
           seconds. */
        Hue((double)x / WIDTH + seconds / 5.0, rgb);
      }
      halovane_addpixelxy(h, x, y, rgb);
    }
  }
}

/* Monotonic, so setting the system clock neither shortens nor stretches a --seconds run. */
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* Returns 1 when the option was set, 0 after printing the reason. Light names are looked up on the
   handle, so main connects first; without a LIGHT: prefix, light stays -1. */
static int ApplyOption(void* h, const char* text) {
  char buffer[256];
  int light = -1;
  const char* setting = text;
  const char* colon = strchr(text, ':');
  if (colon) {
    /* The terminator check demands the whole name: "top:" does not match a light "topleft". */
    for (int i = 0; i < halovane_getnrlights(h); i++)
      if (strncmp(halovane_getlightname(h, i), text, (size_t)(colon - text)) == 0 &&
          halovane_getlightname(h, i)[colon - text] == '\0')
        light = i;
    if (light < 0) {
      fprintf(stderr, "no light named %.*s\n", (int)(colon - text), text);
      return 0;
    }
    setting = colon + 1;
  }
  /* A copy, because the first '=' is overwritten with a space: "left:speed=5" reaches the library
     as "speed 5". */
  snprintf(buffer, sizeof buffer, "%s", setting);
  char* equals = strchr(buffer, '=');
  if (!equals) {
    fprintf(stderr, "option %s: expected [LIGHT:]NAME=VALUE\n", text);
    return 0;
  }
  *equals = ' ';
  if (!halovane_setoption(h, light, buffer)) {
    fprintf(stderr, "option %s: %s\n", text, halovane_geterror(h));
    return 0;
  }
  return 1;
}

/* Paint draws the rainbow for whatever it does not recognise, so misspelt patterns must be stopped
   here. */
static int IsPattern(const char* text) {
  if (strcmp(text, "rainbow") == 0 || strcmp(text, "chase") == 0)
    return 1;
  if (strlen(text) != 6)
    return 0;
  for (const char* c = text; *c; c++)
    if (!isxdigit((unsigned char)*c))
      return 0;
  return 1;
}

/* Returns the exit status for main to pass on: 2 for bad arguments, against 1 for failures at run
   time. */
static int Usage(const char* problem, const char* argument) {
  fprintf(stderr, "halovane-example: %s \"%s\"\n", problem, argument);
  fprintf(stderr,
          "usage: halovane-example [--address A] [--port P] [--priority N] [--seconds S]\n"
          "                        [--nosync] [--option [LIGHT:]NAME=VALUE]...\n"
          "                        [rainbow | chase | RRGGBB]\n");
  return 2;
}

int main(int argc, char** argv) {
  const char* address = NULL;
  const char* pattern = "rainbow";
  const char* options[MAX_OPTIONS];
  int port = -1, priority = 100, sync = 1, nOptions = 0;
  double seconds = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    int valued = strcmp(a, "--address") == 0 || strcmp(a, "--port") == 0 ||
                 strcmp(a, "--priority") == 0 || strcmp(a, "--seconds") == 0 ||
                 strcmp(a, "--option") == 0;
    /* Checked up front so that each argv[++i] below has a value to read. */
    if (valued && i + 1 >= argc)
      return Usage("no value after", a);
    if (strcmp(a, "--address") == 0)
      address = argv[++i];
    else if (strcmp(a, "--port") == 0)
      port = atoi(argv[++i]);
    else if (strcmp(a, "--priority") == 0)
      priority = atoi(argv[++i]);
    else if (strcmp(a, "--seconds") == 0)
      seconds = atof(argv[++i]);
    else if (strcmp(a, "--option") == 0 && nOptions < MAX_OPTIONS)
      options[nOptions++] = argv[++i];
    else if (strcmp(a, "--option") == 0)
      return Usage("more than 16 options, at", argv[i + 1]);
    else if (strcmp(a, "--nosync") == 0)
      sync = 0;
    else if (IsPattern(a))
      pattern = a;
    else
      return Usage("unknown argument", a);
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  void* h = halovane_init();
  if (!halovane_connect(h, address, port, 5000000) || !halovane_setpriority(h, priority)) {
    /* The message is fetched through the handle, so it is printed before the destroy. */
    fprintf(stderr, "cannot drive the lights: %s\n", halovane_geterror(h));
    halovane_destroy(h);
    return 1;
  }
  for (int i = 0; i < nOptions; i++) {
    if (!ApplyOption(h, options[i])) {
      halovane_destroy(h);
      return 1;
    }
  }
  printf("driving %d lights with %s at priority %d\n", halovane_getnrlights(h), pattern, priority);
  /* Standard output may be a pipe, where the line would otherwise sit in the buffer while the loop
     runs. */
  fflush(stdout);
  halovane_setscanrange(h, WIDTH, HEIGHT);

  const double start = Now();
  int failing = 0;
  /* Zero or less means no time limit, which is also what atof yields for text that is no number. */
  while (!stopped && (seconds <= 0 || Now() - start < seconds)) {
    Paint(h, pattern, Now() - start);
    int used = 0;
    /* A failure does not end the loop; failing limits the messages to one when sending breaks and
       one when it recovers. */
    if (!halovane_sendrgb(h, sync, &used)) {
      if (!failing)
        fprintf(stderr, "send failed: %s\n", halovane_geterror(h));
      failing = 1;
    } else if (failing) {
      fprintf(stderr, "sending again\n");
      failing = 0;
    }
    /* 40 ms between frames, so at most 25 a second; a signal cuts the sleep short. */
    struct timespec pause = {0, 40000000};
    nanosleep(&pause, NULL);
  }
  halovane_destroy(h);
  return 0;
}
