// The effects that run through the hues: rainbow along the lights, colour-cycle with all
// of them at once.
#include <cmath>
#include <cstdint>

#include "effect-colour.h"
#include "effect-kinds.h"

namespace {

class CRainbow : public CEffect {
 public:
  CRainbow(const CEffectParams& params, size_t lights) : CEffect(params.Text()), m_offsets(lights) {
    // One turn of the hue over all the lights, so a light's hue is its place on the strip.
    for (size_t i = 0; i < lights; i++)
      m_offsets[i] = static_cast<uint16_t>(i * kHues / lights);
    const double speed = params.Number("speed");  // turns a minute
    if (speed != 0)
      m_turnUs = Microseconds(60 / std::fabs(speed));
    m_backwards = speed < 0;
  }

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    // Forwards, the colours run along the lights in their order: a light shows what the
    // one before it showed a moment ago.
    int shift = Phase(us, m_turnUs, kHues);
    if (!m_backwards && shift)
      shift = kHues - shift;
    const size_t n = out.size() < m_offsets.size() ? out.size() : m_offsets.size();
    for (size_t i = 0; i < n; i++) {
      int hue = m_offsets[i] + shift;
      if (hue >= kHues)
        hue -= kHues;
      out[i] = HueRgb(hue);
    }
    for (size_t i = n; i < out.size(); i++)
      out[i] = {};
  }

 private:
  std::vector<uint16_t> m_offsets;
  int64_t m_turnUs = 0;  // 0: standing still
  bool m_backwards = false;
};

class CColourCycle : public CEffect {
 public:
  CColourCycle(const CEffectParams& params, size_t lights)
      : CEffect(params.Text()),
        m_lights(lights),
        m_periodUs(Microseconds(params.Number("period"))) {}

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    const protocol::_Rgb rgb = HueRgb(Phase(us, m_periodUs, kHues));
    for (size_t i = 0; i < out.size(); i++)
      out[i] = i < m_lights ? rgb : protocol::_Rgb();
  }

 private:
  size_t m_lights;
  int64_t m_periodUs;
};

}  // namespace

_EffectKind RainbowKind() {
  return {{"rainbow", {{"speed", "number", "6", -600, 600, "turns a minute"}}},
          [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
            return std::make_unique<CRainbow>(params, lights);
          }};
}

_EffectKind ColourCycleKind() {
  return {{"colour-cycle", {{"period", "seconds", "30", 1, 3600, "seconds"}}},
          [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
            return std::make_unique<CColourCycle>(params, lights);
          }};
}
