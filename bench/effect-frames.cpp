// Renders FRAMES output frames of an effect at its defaults for LIGHTS lights, or scans
// as many client frames of a FRAME line ("frame" for NAME), and prints nothing: the
// thing that bench/count-instructions.sh counts, twice, to tell the cost of one frame.
//
//   effect-frames NAME|frame LIGHTS FRAMES
//   effect-frames --list          the effects' names, one a line
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects.h"
#include "protocol.h"

// What the frames made goes here, so that none of them is left out as unused.
volatile unsigned g_sink;

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const _EffectInfo& info : EffectList())
      std::printf("%s\n", info.name.c_str());
    return 0;
  }
  if (argc != 4 || std::strtoul(argv[2], nullptr, 10) == 0) {
    std::fprintf(stderr, "usage: effect-frames NAME|frame LIGHTS FRAMES | --list\n");
    return 2;
  }
  const std::string name = argv[1];
  const size_t n = std::strtoul(argv[2], nullptr, 10);
  const long frames = std::strtol(argv[3], nullptr, 10);
  std::vector<protocol::_Rgb> out(n);
  if (name == "frame") {
    for (size_t i = 0; i < n; i++)
      out[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), 40};
    const std::string line = protocol::FormatFrame(true, out);
    bool sync = false;
    std::string error;
    for (long k = 0; k < frames; k++) {
      if (protocol::ScanFrame(line, n, sync, out, error) != protocol::EFrameScan::kFrame) {
        std::fprintf(stderr, "effect-frames: %s\n", error.c_str());
        return 1;
      }
      g_sink = g_sink + out[k % n].r;
    }
  } else {
    std::string error;
    auto effect = MakeEffect(name, {}, std::vector<protocol::_Light>(n), error);
    if (!effect) {
      std::fprintf(stderr, "effect-frames: %s\n", error.c_str());
      return 1;
    }
    for (long k = 0; k < frames; k++) {
      effect->Render(k * 20000, out);
      g_sink = g_sink + out[k % n].r;
    }
  }
  return 0;
}
