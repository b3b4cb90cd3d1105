#pragma once

// The colours every caller knows by name, beside rrggbb: halovanectl's `colour NAME`, the
// JSON's "rgb" and its usage text take them from here.

#include <string>
#include <utility>
#include <vector>

#include "protocol.h"

const std::vector<std::pair<std::string, std::string>>& ColourNames();  // name, rrggbb
// Six hex digits rrggbb (either case, with or without a leading '#', as colour pickers
// write it) or a name; false for neither.
bool ParseColour(const std::string& text, protocol::_Rgb& rgb);
