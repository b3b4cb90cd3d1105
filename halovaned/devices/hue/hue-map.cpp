#include "hue-map.h"

#include <algorithm>
#include <cmath>

namespace {

const double kReach = 0.25;  // of the screen's width and height

std::vector<int> Nearest(double x, double y, const std::vector<std::pair<double, double>>& at) {
  std::vector<int> near;
  int best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < at.size(); i++) {
    const double dx = at[i].first - x, dy = at[i].second - y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d <= kReach)
      near.push_back(static_cast<int>(i));
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  if (near.empty() && best >= 0)
    near.push_back(best);
  return near;
}

}  // namespace

std::vector<std::vector<int>> MapHueChannels(const std::vector<_HueChannel>& channels,
                                             const _HueConfig& config) {
  std::vector<std::vector<int>> map;
  for (const _HueChannel& c : channels) {
    const auto named = config.channels.find(c.id);
    if (named != config.channels.end()) {
      map.push_back(named->second);
      continue;
    }
    // From the middle of the screen, y downwards as the picture's rows run.
    const double dx = std::max(-1.0, std::min(1.0, c.x)) / 2;
    const double dy = -std::max(-1.0, std::min(1.0, c.z)) / 2;
    const double far = std::max(std::fabs(dx), std::fabs(dy));
    if (far < 1e-6) {
      std::vector<int> all(config.centres.size());
      for (size_t i = 0; i < all.size(); i++)
        all[i] = static_cast<int>(i);
      map.push_back(all);
      continue;
    }
    const double scale = 0.5 / far;
    map.push_back(Nearest(0.5 + dx * scale, 0.5 + dy * scale, config.centres));
  }
  return map;
}
