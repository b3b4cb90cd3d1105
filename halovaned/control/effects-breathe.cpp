// breathe: one colour that fades out and back in, smoothly, once a period.
#include <cmath>
#include <cstdint>

#include "effect-colour.h"
#include "effect-kinds.h"

namespace {

class CBreathe : public CEffect {
 public:
  static const int kSteps = 1024;  // fine enough that a long period still fades smoothly

  CBreathe(const CEffectParams& params, size_t lights)
      : CEffect(params.Text()),
        m_colour(params.Colour("colour")),
        m_periodUs(Microseconds(params.Number("period"))),
        m_lights(lights) {
    // Full at the start, so the effect shows at once; dark half a period on.
    const double pi = std::acos(-1.0);
    for (int k = 0; k < kSteps; k++)
      m_levels[k] =
          static_cast<uint8_t>(std::lround(255 * (1 + std::cos(2 * pi * k / kSteps)) / 2));
  }

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    const protocol::_Rgb rgb = Dimmed(m_colour, m_levels[Phase(us, m_periodUs, kSteps)]);
    for (size_t i = 0; i < out.size(); i++)
      out[i] = i < m_lights ? rgb : protocol::_Rgb();
  }

 private:
  protocol::_Rgb m_colour;
  int64_t m_periodUs;
  size_t m_lights;
  uint8_t m_levels[kSteps];
};

}  // namespace

_EffectKind BreatheKind() {
  return {
      {"breathe", {{"colour", "colour", "3070ff"}, {"period", "seconds", "5", 0.5, 60, "seconds"}}},
      [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
        return std::make_unique<CBreathe>(params, lights);
      }};
}
