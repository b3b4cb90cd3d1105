// chase: one light lit at a time, running along the lights in the lights file's order
// from the first, so a person sees where the strip starts and which way it runs.
#include <cstdint>

#include "effect-colour.h"
#include "effect-kinds.h"

namespace {

class CChase : public CEffect {
 public:
  CChase(const CEffectParams& params, size_t lights)
      : CEffect(params.Text()),
        m_colour(params.Colour("colour")),
        m_intervalUs(Microseconds(params.Number("interval"))),
        m_lights(lights) {}

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    const size_t lit =
        m_lights ? static_cast<size_t>((us > 0 ? us : 0) / m_intervalUs % m_lights) : out.size();
    for (size_t i = 0; i < out.size(); i++)
      out[i] = i == lit ? m_colour : protocol::_Rgb();
  }

 private:
  protocol::_Rgb m_colour;
  int64_t m_intervalUs;  // on each light
  size_t m_lights;
};

}  // namespace

_EffectKind ChaseKind() {
  return {{"chase",
           {{"colour", "colour", "ffffff"}, {"interval", "seconds", "0.25", 0.02, 60, "seconds"}}},
          [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
            return std::make_unique<CChase>(params, lights);
          }};
}
