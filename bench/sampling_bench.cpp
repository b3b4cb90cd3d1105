// Per frame: sampling the grid of a captured 1920x1080 picture, converting and passing
// every cell through the delay ring, at the default grid and the largest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "grabber-getimage.h"
#include "halovane-lib.h"

namespace {

void NoPixel(void*, int, int, int*) {}

void BM_SampleFrame(benchmark::State& state) {
  halovane_addpixelxy = NoPixel;
  volatile bool stop = false;
  auto* grabber = new CGrabberXGetImage(nullptr, stop, true);

  // A decimated 1920x1080 capture: 1920 bytes a row, 33 rows.
  const unsigned int width = 1920, height = 33;
  std::vector<uint8_t> luma(width * height), chroma(width * ((height + 1) / 2));
  for (size_t k = 0; k < luma.size(); k++)
    luma[k] = static_cast<uint8_t>(16 + k % 220);
  for (size_t k = 0; k < chroma.size(); k++)
    chroma[k] = static_cast<uint8_t>(k * 7);
  grabber->m_luma.data = luma.data();
  grabber->m_chroma.data = chroma.data();
  grabber->m_width = width;
  grabber->m_height = height;
  grabber->m_timeshift = 135;
  grabber->m_pixels = static_cast<int>(state.range(0));

  for (auto _ : state) {
    grabber->SampleFrame(true);
    benchmark::DoNotOptimize(grabber->m_ring);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
  state.SetLabel("cells per frame " + std::to_string(state.range(0) * state.range(0)));

  grabber->m_luma.data = nullptr;
  grabber->m_chroma.data = nullptr;
  delete grabber;
}

BENCHMARK(BM_SampleFrame)->Arg(32)->Arg(128);

}  // namespace
