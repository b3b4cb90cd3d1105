#pragma once

// The colours halovanectl knows by name, beside rrggbb.

#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& ColourNames();  // name, rrggbb
// The rrggbb of a name or of six hex digits; false for neither.
bool ColourByName(const std::string& text, std::string& rgb);
