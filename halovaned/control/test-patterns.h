#pragma once

// What locate and pattern show above every source: one light full white and the others
// black, to find it on the wall; or a test pattern for calibrating a strip. Each renders
// its own frame as an effect does.

#include <memory>
#include <string>
#include <vector>

#include "effects.h"
#include "protocol.h"

// The patterns by name: white, red, green, blue and ramp (a grey ramp from black to
// white along the lights in the file's order, a layout's strip order).
const char* const kTestPatterns[] = {"white", "red", "green", "blue", "ramp"};

// `kind` "locate" with a light's name, or "pattern" with a pattern's name, for these
// lights. Null with a reason for the user on a light or a pattern that isn't there.
std::unique_ptr<CEffect> MakeTestPattern(const std::string& kind, const std::string& name,
                                         const std::vector<protocol::_Light>& lights,
                                         std::string& error);
