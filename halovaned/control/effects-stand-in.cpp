// Two of the effects, for a build without the full set: enough to drive the control
// core and its tests. The build uses effects.cpp instead wherever it is present.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "effects.h"

namespace {

class CBreathe : public CEffect {
 public:
  CBreathe(protocol::_Rgb rgb, double period) : m_rgb(rgb), m_periodUs(period * 1e6) {}
  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    const double phase = std::fmod(static_cast<double>(us), m_periodUs) / m_periodUs;
    const double level = 0.5 - 0.5 * std::cos(phase * 2 * M_PI);
    protocol::_Rgb c;
    c.r = static_cast<uint8_t>(std::lround(m_rgb.r * level));
    c.g = static_cast<uint8_t>(std::lround(m_rgb.g * level));
    c.b = static_cast<uint8_t>(std::lround(m_rgb.b * level));
    for (protocol::_Rgb& o : out)
      o = c;
  }

 private:
  protocol::_Rgb m_rgb;
  double m_periodUs;
};

// One lit light running along the lights in their order.
class CChase : public CEffect {
 public:
  CChase(protocol::_Rgb rgb, double speed) : m_rgb(rgb), m_speed(speed) {}
  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    if (out.empty())
      return;
    const size_t lit = static_cast<size_t>(us / 1e6 * m_speed) % out.size();
    for (size_t i = 0; i < out.size(); i++)
      out[i] = i == lit ? m_rgb : protocol::_Rgb();
  }

 private:
  protocol::_Rgb m_rgb;
  double m_speed;
};

bool Number(const std::string& text, double min, double max, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0 && value >= min && value <= max;
}

}  // namespace

const std::vector<_EffectInfo>& EffectList() {
  static const std::vector<_EffectInfo> list = {
      {"breathe", {{"colour", "colour", "ff9329", 0, 0}, {"period", "seconds", "4", 0.5, 60}}},
      {"chase", {{"colour", "colour", "ffffff", 0, 0}, {"speed", "number", "10", 0.1, 200}}}};
  return list;
}

std::unique_ptr<CEffect> MakeEffect(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& params,
                                    const std::vector<protocol::_Light>& lights,
                                    std::string& error) {
  (void)lights;
  const _EffectInfo* info = nullptr;
  for (const _EffectInfo& e : EffectList())
    if (e.name == name)
      info = &e;
  if (!info) {
    error = "no effect \"" + name + "\" (effects are breathe, chase)";
    return nullptr;
  }
  std::vector<std::string> values;
  for (const _EffectParamInfo& p : info->params)
    values.push_back(p.value);
  for (const auto& given : params) {
    size_t i = 0;
    while (i < info->params.size() && info->params[i].name != given.first)
      i++;
    if (i == info->params.size()) {
      error = name + ": unknown key \"" + given.first + "\"";
      return nullptr;
    }
    values[i] = given.second;
  }
  protocol::_Rgb rgb;
  double number = 0;
  if (!ParseHexColour(values[0], rgb)) {
    error = name + ": colour \"" + values[0] + "\" must be six hex digits rrggbb";
    return nullptr;
  }
  const _EffectParamInfo& p = info->params[1];
  if (!Number(values[1], p.min, p.max, number)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", p.min, p.max);
    error = name + ": " + p.name + " \"" + values[1] + "\" must be a number " + range;
    return nullptr;
  }
  if (name == "breathe")
    return std::unique_ptr<CEffect>(new CBreathe(rgb, number));
  return std::unique_ptr<CEffect>(new CChase(rgb, number));
}
