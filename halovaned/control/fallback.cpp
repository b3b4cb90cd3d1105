#include "fallback.h"

#include <cstdlib>

#include "command.h"
#include "effects.h"

bool IsDark(_Colours colours) {
  for (const protocol::_Rgb& c : colours)
    if (c.r > kDarkLevel || c.g > kDarkLevel || c.b > kDarkLevel)
      return false;
  return true;
}

bool ParseSecondsUs(const std::string& text, double min, double max, int64_t& us) {
  if (text.empty() || text.size() > 12)
    return false;
  size_t point = text.find('.');
  if (point != std::string::npos &&
      (point == 0 || point + 1 == text.size() || text.size() - point - 1 > 3))
    return false;
  for (size_t i = 0; i < text.size(); i++)
    if (i != point && (text[i] < '0' || text[i] > '9'))
      return false;
  const double value = std::strtod(text.c_str(), nullptr);
  if (value < min || value > max)
    return false;
  us = static_cast<int64_t>(value * 1000000 + 0.5);
  return true;
}

bool ParseFallback(const std::vector<std::string>& words, _FallbackConfig& fallback,
                   std::string& error) {
  _FallbackConfig f;
  bool after = false, show = false, fade = false;
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    const size_t equals = w.find('=');
    const std::string key = w.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : w.substr(equals + 1);
    if (equals == std::string::npos) {
      error = "fallback: \"" + w + "\" is not KEY=VALUE";
      return false;
    }
    bool* given = key == "after" ? &after : key == "show" ? &show : key == "fade" ? &fade : nullptr;
    if (!given) {
      error = "fallback: unknown key \"" + key + "\" (keys are after, show, fade)";
      return false;
    }
    if (*given) {
      error = "fallback: " + key + " is given twice";
      return false;
    }
    *given = true;
    if (key == "after" && !ParseSecondsUs(value, 1, 86400, f.afterUs)) {
      error = "fallback: after \"" + value + "\" must be seconds, 1 to 86400";
      return false;
    }
    if (key == "fade" && !ParseSecondsUs(value, 0, 60, f.fadeUs)) {
      error = "fallback: fade \"" + value + "\" must be seconds, 0 to 60";
      return false;
    }
    if (key == "show") {
      protocol::_Rgb rgb;
      bool ok = value == "off";
      if (value.compare(0, 7, "colour:") == 0 && ParseHexColour(value.substr(7), rgb)) {
        ok = true;
        f.show = "colour:" + HexColour(rgb);
      } else if (value.compare(0, 7, "effect:") == 0) {
        for (const _EffectInfo& effect : EffectList())
          ok = ok || effect.name == value.substr(7);
        if (!ok) {
          error =
              "fallback: no effect \"" + value.substr(7) + "\" (halovanectl effects lists them)";
          return false;
        }
        f.show = value;
      } else if (ok) {
        f.show = value;
      }
      if (!ok) {
        error = "fallback: show \"" + value + "\" must be off, colour:RRGGBB or effect:NAME";
        return false;
      }
    }
  }
  fallback = f;
  return true;
}
