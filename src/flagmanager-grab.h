#pragma once

#include "flagmanager.h"

// The grab client's flag manager: interval, grid size and debug output on top of the
// common flags, the sync mode on by default, and the help text.
class CFlagManagerX11 : public CFlagManager {
 public:
  CFlagManagerX11();

  void PrintHelpMessage() override;
  void ParseFlagsExtended(int& argc, char**& argv, int& c, char*& optarg) override;

  double m_interval;
  int m_pixels;
  bool m_debug;
};
