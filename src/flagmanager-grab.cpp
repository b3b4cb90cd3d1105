#include "flagmanager-grab.h"

#include <cstdio>

#include "util/misc.h"

// The delay ring holds grid coordinates below this.
static const int kMaxPixels = 128;

// The timer adds up to three intervals to the time of day, all in 64-bit microseconds:
// a longer interval would overflow there.
static const double kMaxIntervalUs = 1.0e18;

CFlagManagerX11::CFlagManagerX11() {
  m_optString += "i:u:q:d";
  m_interval = 0.04;
  m_pixels = 32;
  m_debug = false;
  m_sync = true;
}

void CFlagManagerX11::ParseFlagsExtended(int& argc, char**& argv, int& c, char*& optarg) {
  (void)argc, (void)argv;
  if (c == 'i') {
    // The timer needs a whole, positive number of microseconds: a value that rounds to
    // none, or that is not finite, would leave its wait spinning for ever.
    if (std::sscanf(optarg, "%lf", &m_interval) != 1 || m_interval <= 0.0 ||
        !(m_interval * 1000000.0 >= 0.5 && m_interval * 1000000.0 <= kMaxIntervalUs))
      throw "Wrong value " + std::string(optarg) + " for interval";
  } else if (c == 'u') {
    if (!ScanInt(optarg, m_pixels) || m_pixels < 1 || m_pixels > kMaxPixels)
      throw "Wrong value " + std::string(optarg) + " for pixels";
  } else if (c == 'd') {
    m_debug = true;
  }
  // 'q' takes an argument that has no effect.
}

void CFlagManagerX11::PrintHelpMessage() {
  std::printf(
      "Usage: halovaneclient [OPTION]\n"
      "\n"
      "  options:\n"
      "\n"
      "  -p  priority, from 0 to 255, default is 128\n"
      "  -s  address:[port], set the address and optional port to connect to\n"
      "  -o  add libhalovane option, syntax: [light:]option=value\n"
      "  -l  list libhalovane options\n"
      "  -i  set the interval in seconds, default is 0.04 +- 25fps\n"
      "  -u  nr of pixels to use horizontal and vertical [Default 32]\n"
      "  -d  debug mode\n"
      "  -f  fork\n"
      "  -y  set the sync mode, default is on, valid options are \"on\" and \"off\"\n"
      "\n"
      "  -k  Run the fader directly options are: 1 for colorfader, 2 for color, 3 lights off\n"
      "  -q  standby mode options are: 0 no standby [default], 1 for colorfader, 2 for color, 3 "
      "lights off.\n"
      "\n");
}
