#include "effect-params.h"

#include <cstdio>
#include <cstdlib>

#include "colour-names.h"
#include "command.h"
#include "decimal.h"

namespace {

std::string Names(const _EffectInfo& info) {
  std::string names;
  for (const _EffectParamInfo& p : info.params)
    names += (names.empty() ? "" : ", ") + p.name;
  return names.empty() ? "none" : names;
}

// Checks one value against its parameter; the reason names the effect and the key.
bool ParseValue(const _EffectInfo& info, const _EffectParamInfo& param, const std::string& text,
                protocol::_Rgb& rgb, double& number, std::string& error) {
  const std::string what = info.name + ": " + param.name + " " + protocol::Quote(text);
  if (param.kind == "colour") {
    if (ParseColour(text, rgb))
      return true;
    error = what + " is neither a colour rrggbb nor a colour name";
    return false;
  }
  const bool seconds = param.kind == "seconds";
  if (!ParseDecimal(text, number)) {
    error = what + (seconds ? " is not a number of seconds" : " is not a number");
    return false;
  }
  if (number < param.min || number > param.max) {
    error = info.name + ": " + param.name + " " + text + " is out of range (" +
            DecimalText(param.min) + " to " + DecimalText(param.max) + " " + param.unit + ")";
    return false;
  }
  return true;
}

}  // namespace

bool CEffectParams::Parse(const _EffectInfo& info, const EffectParamText& given,
                          std::string& error) {
  m_info = &info;
  const size_t count = info.params.size();
  m_text.assign(count, {});
  m_colours.assign(count, {});
  m_numbers.assign(count, 0);
  std::vector<bool> seen(count, false);
  for (size_t k = 0; k < count; k++) {
    const _EffectParamInfo& p = info.params[k];
    m_text[k] = {p.name, p.value};
    if (!ParseValue(info, p, p.value, m_colours[k], m_numbers[k], error))
      return false;  // a default out of its own range: caught by the tests
  }
  for (const auto& [key, text] : given) {
    size_t k = 0;
    while (k < count && info.params[k].name != key)
      k++;
    if (k == count) {
      error = info.name + " has no parameter " + protocol::Quote(key) +
              " (its parameters: " + Names(info) + ")";
      return false;
    }
    if (seen[k]) {
      error = info.name + ": " + key + " is given twice";
      return false;
    }
    seen[k] = true;
    if (!ParseValue(info, info.params[k], text, m_colours[k], m_numbers[k], error))
      return false;
    m_text[k].second =
        info.params[k].kind == "colour" ? HexColour(m_colours[k]) : DecimalText(m_numbers[k]);
  }
  return true;
}

size_t CEffectParams::Index(const std::string& name) const {
  for (size_t k = 0; k < m_info->params.size(); k++)
    if (m_info->params[k].name == name)
      return k;
  // An effect reading a parameter it does not list: a fault of this program.
  std::fprintf(stderr, "halovaned: effect %s has no parameter %s\n", m_info->name.c_str(),
               name.c_str());
  std::abort();
}

protocol::_Rgb CEffectParams::Colour(const std::string& name) const {
  return m_colours[Index(name)];
}

double CEffectParams::Number(const std::string& name) const {
  return m_numbers[Index(name)];
}
