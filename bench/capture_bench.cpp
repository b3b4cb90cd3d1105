// Per frame: the capture of the decoder's picture out of (simulated) physical memory
// into the luma and chroma planes, at 1920x1080 and 720x576.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "grabber-getimage.h"
#include "receiver.h"

namespace {

// The grabber announces what it does on standard output; the figures go there too.
class CQuiet {
 public:
  CQuiet() : m_saved(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~CQuiet() {
    std::fflush(stdout);
    dup2(m_saved, 1);
    close(m_saved);
  }

 private:
  int m_saved;
};

void BM_Capture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));

  char root[] = "/tmp/halovane-bench-XXXXXX";
  if (!mkdtemp(root)) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  SPicture picture;
  SLayout layout;
  std::string error;
  if (!NewPicture(width, height, picture, error) || !MakePattern("bars", 0, picture, error) ||
      !CReceiver(root).Create(SReceiverFiles(), picture, layout, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  setenv("SIM_RECEIVER_ROOT", root, 1);

  volatile bool stop = false;
  auto* grabber = new CGrabberXGetImage(nullptr, stop, true);
  {
    CQuiet quiet;
    grabber->detectBox();
    grabber->grabber_initialize();
  }

  unsigned int w = 0, h = 0;
  for (auto _ : state) {
    if (grabber->grabber_begin(&w, &h) != 0) {
      state.SkipWithError("no picture");
      break;
    }
    benchmark::DoNotOptimize(grabber->m_luma.data);
  }
  state.SetLabel("rows kept " + std::to_string(h));

  {
    CQuiet quiet;
    grabber->grabber_destroy();
  }
  delete grabber;
  unsetenv("SIM_RECEIVER_ROOT");
  std::system((std::string("rm -rf ") + root).c_str());
}

BENCHMARK(BM_Capture)->Args({1920, 1080})->Args({720, 576})->Unit(benchmark::kMicrosecond);

}  // namespace
