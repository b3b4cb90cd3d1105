/*
 * Resolves colour text to rrggbb, trying a fixed name table first and the hex parser second.
 */
#include "colour-names.h"

#include "command.h"

const std::vector<std::pair<std::string, std::string>>& ColourNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"red", "ff0000"},    {"orange", "ff7f00"},     {"yellow", "ffd700"},
      {"green", "00ff00"},  {"cyan", "00ffff"},       {"blue", "0000ff"},
      {"purple", "8000ff"}, {"magenta", "ff00ff"},    {"pink", "ff6090"},
      {"white", "ffffff"},  {"warm-white", "ff9329"}, {"cold-white", "c9e2ff"},
      {"candle", "ff7a1a"}, {"black", "000000"}};
  return names;
}

// Names match exactly, so "Red" misses the table and goes on to the hex parser. rgb is written
// only on success.
bool ColourByName(const std::string& text, std::string& rgb) {
  for (const auto& n : ColourNames())
    if (n.first == text) {
      rgb = n.second;
      return true;
    }
  protocol::_Rgb parsed;
  if (!ParseHexColour(text, parsed))
    return false;
  rgb = HexColour(parsed);
  return true;
}
