#pragma once

// What the lights show when the picture stops: no source has driven for a while (no
// client, or only clients whose frames are all but black, as a receiver in standby or
// between channels sends them).

#include <cstdint>
#include <string>
#include <vector>

#include "colours.h"

struct _FallbackConfig {
  int64_t afterUs = 60000000;
  std::string show = "off";  // "off", "colour:rrggbb" or "effect:NAME"
  int64_t fadeUs = -1;       // -1: the lights file's fade
};

// A frame drives when one of its channels is above this.
const int kDarkLevel = 8;
bool IsDark(_Colours colours);

// The words of a "fallback after=SECONDS show=... [fade=SECONDS]" line ("fallback"
// first); false with what is wrong.
bool ParseFallback(const std::vector<std::string>& words, _FallbackConfig& fallback,
                   std::string& error);

// A decimal number of seconds from `min` to `max`, at most three decimals, as microseconds.
bool ParseSecondsUs(const std::string& text, double min, double max, int64_t& us);
