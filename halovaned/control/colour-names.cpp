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

bool ParseColour(const std::string& text, protocol::_Rgb& rgb) {
  for (const auto& n : ColourNames())
    if (n.first == text)
      return ParseHexColour(n.second, rgb);
  return ParseHexColour(text.size() == 7 && text[0] == '#' ? text.substr(1) : text, rgb);
}
