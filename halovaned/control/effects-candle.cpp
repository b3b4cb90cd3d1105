// candle: every light a flame of its own that flickers, mostly bright with quick dips
// and now and then a slower sag. Value noise from a hash of the light and the time, so
// the same moment always looks the same and nothing is kept from frame to frame.
#include <cmath>
#include <cstdint>

#include "effect-colour.h"
#include "effect-kinds.h"

namespace {

// A cheap 32-bit mix (multiplies and shifts only): neighbouring inputs look unrelated.
inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// A noise of one speed: where a frame falls between two knots of random height.
struct _Octave {
  uint32_t step;  // the knot before
  int f;          // 0 to 255 of the way to the next
};

inline _Octave At(int64_t us, int64_t knotUs) {
  return {static_cast<uint32_t>(us / knotUs), static_cast<int>(us % knotUs * 256 / knotUs)};
}

// 0 to 255 for light `seed` at that point of the octave.
inline int Noise(uint32_t seed, const _Octave& o) {
  const int a = static_cast<int>(Mix(seed ^ (o.step * 0x9e3779b1u)) >> 24);
  const int b = static_cast<int>(Mix(seed ^ ((o.step + 1) * 0x9e3779b1u)) >> 24);
  return a + (((b - a) * o.f) >> 8);
}

class CCandle : public CEffect {
 public:
  static const int64_t kFastUs = 70000;   // the flicker
  static const int64_t kSlowUs = 450000;  // the flame's sag

  CCandle(const CEffectParams& params, size_t lights)
      : CEffect(params.Text()),
        m_colour(params.Colour("colour")),
        m_depth(static_cast<int>(std::lround(params.Number("flicker") * 255))),
        m_seeds(lights) {
    for (size_t i = 0; i < lights; i++)
      m_seeds[i] = Mix(static_cast<uint32_t>(i) + 0x2545f491u);
  }

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    if (us < 0)
      us = 0;
    const _Octave fast = At(us, kFastUs), slow = At(us, kSlowUs);
    for (size_t i = 0; i < out.size(); i++) {
      if (i >= m_seeds.size()) {
        out[i] = {};
        continue;
      }
      const uint32_t seed = m_seeds[i];
      const int n = (Noise(seed, fast) + 2 * Noise(seed ^ 0x5bd1e995u, slow)) / 3;
      // Squared, so a flame is mostly near full and dips only now and then.
      const int dip = n * n >> 8;
      out[i] = Dimmed(m_colour, static_cast<unsigned>(255 - (m_depth * dip >> 8)));
    }
  }

 private:
  protocol::_Rgb m_colour;
  int m_depth;                    // 0 to 255: how far a flame may dip
  std::vector<uint32_t> m_seeds;  // one a light, so that each flickers on its own
};

}  // namespace

_EffectKind CandleKind() {
  return {{"candle",
           {{"colour", "colour", "ff9329"},
            {"flicker", "number", "0.5", 0, 1, "of the flame's brightness"}}},
          [](const CEffectParams& params, size_t lights) -> std::unique_ptr<CEffect> {
            return std::make_unique<CCandle>(params, lights);
          }};
}
