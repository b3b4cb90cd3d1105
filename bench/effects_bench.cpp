// Per output frame: what an effect costs the server for 50, 500 and 2048 lights, beside
// what one client's frame of as many lights costs it at the least: the scan of its FRAME
// line into colours (reading the socket and the line buffer come on top of that).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "effects.h"
#include "protocol.h"

namespace {

const int kSizes[] = {50, 500, 2048};

void BM_Effect(benchmark::State& state, const std::string& name) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string error;
  auto effect = MakeEffect(name, {}, std::vector<protocol::_Light>(n), error);
  if (!effect) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<protocol::_Rgb> out(n);
  int64_t us = 0;
  for (auto _ : state) {
    effect->Render(us, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    us += 20000;  // 50 frames a second
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_ClientFrame(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<protocol::_Rgb> colours(n), parsed;
  for (size_t i = 0; i < n; i++)
    colours[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                  static_cast<uint8_t>(255 - i)};
  const std::string line = protocol::FormatFrame(true, colours);
  bool sync = false;
  std::string error;
  for (auto _ : state) {
    const protocol::EFrameScan scan = protocol::ScanFrame(line, n, sync, parsed, error);
    benchmark::DoNotOptimize(scan);
    benchmark::DoNotOptimize(parsed.data());
  }
  if (parsed != colours)
    state.SkipWithError("the frame did not scan back to its colours");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  // Every effect of the list, so a new one is measured too.
  for (const _EffectInfo& info : EffectList()) {
    auto* b =
        benchmark::RegisterBenchmark(("BM_Effect/" + info.name).c_str(), BM_Effect, info.name);
    for (int n : kSizes)
      b->Arg(n);
  }
  auto* frame = benchmark::RegisterBenchmark("BM_ClientFrame", BM_ClientFrame);
  for (int n : kSizes)
    frame->Arg(n);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
