#include "test-patterns.h"

#include <algorithm>

namespace {

// The same frame at every moment, made once.
class CStill : public CEffect {
 public:
  explicit CStill(std::vector<protocol::_Rgb> frame) : m_frame(std::move(frame)) {}

  void Render(int64_t us, std::vector<protocol::_Rgb>& out) override {
    (void)us;
    const size_t n = std::min(out.size(), m_frame.size());
    std::copy(m_frame.begin(), m_frame.begin() + static_cast<long>(n), out.begin());
    std::fill(out.begin() + static_cast<long>(n), out.end(), protocol::_Rgb());
  }

 private:
  std::vector<protocol::_Rgb> m_frame;
};

protocol::_Rgb Grey(int level) {
  const uint8_t v = static_cast<uint8_t>(level);
  return {v, v, v};
}

}  // namespace

std::unique_ptr<CEffect> MakeTestPattern(const std::string& kind, const std::string& name,
                                         const std::vector<protocol::_Light>& lights,
                                         std::string& error) {
  const size_t n = lights.size();
  std::vector<protocol::_Rgb> frame(n);
  if (kind == "locate") {
    const auto light = std::find_if(lights.begin(), lights.end(),
                                    [&](const protocol::_Light& l) { return l.name == name; });
    if (light == lights.end()) {
      error = "locate: there is no light " + protocol::Quote(name);
      return nullptr;
    }
    frame[static_cast<size_t>(light - lights.begin())] = Grey(255);
  } else if (name == "ramp") {
    for (size_t i = 0; i < n; i++)
      frame[i] = Grey(n > 1 ? static_cast<int>((255 * i + (n - 1) / 2) / (n - 1)) : 255);
  } else {
    const protocol::_Rgb colours[4] = {Grey(255), {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    int k = 0;
    while (k < 4 && name != kTestPatterns[k])
      k++;
    if (k == 4) {
      error = "pattern: there is no pattern " + protocol::Quote(name) +
              " (the patterns: white, red, green, blue, ramp, off)";
      return nullptr;
    }
    std::fill(frame.begin(), frame.end(), colours[k]);
  }
  return std::unique_ptr<CEffect>(new CStill(std::move(frame)));
}
