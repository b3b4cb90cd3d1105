// mood: a slow drift through warm colours, a little of the way apart along the lights,
// so the strip is a gentle gradient that changes over minutes.
#include <cstdint>

#include "effect-colour.h"
#include "effect-kinds.h"

namespace {

const protocol::_Rgb kWarm[] = {
    {255, 140, 26},  // amber
    {255, 180, 70},  // gold
    {255, 110, 90},  // coral
    {230, 70, 30},   // ember
    {210, 70, 90},   // rose
    {255, 106, 20},  // orange
};
const int kWarmCount = sizeof kWarm / sizeof kWarm[0];

class CMood : public CEffect {
 public:
  // Steps of the whole round of colours: less than one level between two of them.
  static const int kSteps = 1024;
  static const int kSpan = kSteps / 4;  // how much of the round the strip shows at once

  CMood(const CEffectParams& params, size_t lights)
      : CEffect(params.Text()),
        m_periodUs(Microseconds(params.Number("period"))),
        m_offsets(lights) {
    for (int k = 0; k < kSteps; k++) {
      const int at = k * kWarmCount;  // in 1/kSteps of a colour
      const int from = at / kSteps;
      m_table[k] = Mixed(kWarm[from], kWarm[(from + 1) % kWarmCount], at % kSteps * 256 / kSteps);
    }
    for (size_t i = 0; i < lights; i++)
      m_offsets[i] = static_cast<uint16_t>(i * kSpan / lights);
  }

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    // The colours move forwards along the lights, as the rainbow's do.
    const int shift = kSteps - Phase(us, m_periodUs, kSteps);
    const size_t n = out.size() < m_offsets.size() ? out.size() : m_offsets.size();
    for (size_t i = 0; i < n; i++)
      out[i] = m_table[(m_offsets[i] + shift) & (kSteps - 1)];
    for (size_t i = n; i < out.size(); i++)
      out[i] = {};
  }

 private:
  int64_t m_periodUs;  // once round all the colours
  std::vector<uint16_t> m_offsets;
  protocol::_Rgb m_table[kSteps];
};

}  // namespace

_EffectKind MoodKind() {
  return {{"mood", {{"period", "seconds", "120", 10, 3600, "seconds"}}},
          [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
            return std::make_unique<CMood>(params, lights);
          }};
}
