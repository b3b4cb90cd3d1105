// What the source mixer costs a frame, at the protocol's most lights: a client's frame
// shown as it is, one in a cross-fade, a held colour, an effect, and the brightness.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects.h"
#include "mixer.h"

namespace {

const int kLights = 2048;

_MixerConfig Config() {
  _MixerConfig c;
  c.lights.resize(kLights);
  for (int i = 0; i < kLights; i++) {
    c.lights[static_cast<size_t>(i)].name = "l" + std::to_string(i);
    c.lights[static_cast<size_t>(i)].region = {i * 400, 0, i * 400 + 400, 1000000};
  }
  c.fadeUs = 400000;
  return c;
}

std::vector<protocol::_Rgb> Frame(int seed) {
  std::vector<protocol::_Rgb> colours(kLights);
  for (int i = 0; i < kLights; i++) {
    colours[static_cast<size_t>(i)].r = static_cast<uint8_t>(i + seed);
    colours[static_cast<size_t>(i)].g = static_cast<uint8_t>(i * 3 + seed);
    colours[static_cast<size_t>(i)].b = static_cast<uint8_t>(200);
  }
  return colours;
}

void Run(benchmark::State& state, CMixer& mixer, const _ClientOffer* client, bool tick) {
  int64_t now = 1000000;
  _Mixed out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mixer.Mix(client, now, tick, out));
    benchmark::DoNotOptimize(out.colours);
    now += 40;  // a fade, where there is one, stays under way
  }
  state.SetItemsProcessed(state.iterations() * kLights);
}

// A client's offer of `colours`, born now in `mixer`.
_ClientOffer Offer(CMixer& mixer, const std::vector<protocol::_Rgb>& colours,
                   const std::string& name) {
  _ClientOffer client;
  client.born = mixer.NextBorn();
  client.colours = colours;
  client.name = &name;
  return client;
}

void BM_ClientFrame(benchmark::State& state) {
  CMixer mixer(Config(), 0);
  std::vector<protocol::_Rgb> colours = Frame(1);
  const std::string name = "client";
  const _ClientOffer client = Offer(mixer, colours, name);
  Run(state, mixer, &client, false);
}
BENCHMARK(BM_ClientFrame);

void BM_ClientFrameInAFadeAtHalfBrightness(benchmark::State& state) {
  CMixer mixer(Config(), 0);
  std::vector<protocol::_Rgb> colours = Frame(1);
  const std::string name = "client";
  const _ClientOffer client = Offer(mixer, colours, name);
  _Mixed out;
  mixer.HoldColour(200, 0.5, protocol::_Rgb(), 0);
  mixer.Mix(&client, 0, true, out);  // the held colour shows, then ends at 0.5 s
  mixer.HoldColour(10, 0, protocol::_Rgb(), 999999);
  mixer.Clear(10, 1000000);
  mixer.SetBrightness(50, 1000000);
  mixer.Mix(&client, 1000000, false, out);
  Run(state, mixer, &client, false);
}
BENCHMARK(BM_ClientFrameInAFadeAtHalfBrightness);

void BM_HeldColour(benchmark::State& state) {
  CMixer mixer(Config(), 0);
  protocol::_Rgb warm;
  warm.r = 255, warm.g = 147, warm.b = 41;
  mixer.HoldColour(64, 0, warm, 0);
  Run(state, mixer, nullptr, true);
}
BENCHMARK(BM_HeldColour);

void BM_Effect(benchmark::State& state) {
  CMixer mixer(Config(), 0);
  const std::string name = EffectList()[static_cast<size_t>(state.range(0))].name;
  std::string error;
  if (!mixer.HoldEffect(64, 0, name, {}, 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetLabel(name);
  Run(state, mixer, nullptr, true);
}
BENCHMARK(BM_Effect)->DenseRange(0, static_cast<int>(EffectList().size()) - 1);

}  // namespace
