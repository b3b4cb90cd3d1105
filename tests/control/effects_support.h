#pragma once

// Lights and renders for the effects' tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects.h"

inline std::vector<protocol::_Light> TestLights(size_t n) {
  std::vector<protocol::_Light> lights(n);
  for (size_t i = 0; i < n; i++)
    lights[i].name = "l" + std::to_string(i);
  return lights;
}

inline std::unique_ptr<CEffect> TestEffect(
    const std::string& name, size_t lights,
    const std::vector<std::pair<std::string, std::string>>& params = {}) {
  std::string error;
  std::unique_ptr<CEffect> effect = MakeEffect(name, params, TestLights(lights), error);
  EXPECT_TRUE(effect) << name << ": " << error;
  EXPECT_EQ(error, "") << name;
  return effect;
}

inline int64_t Us(double seconds) {
  return static_cast<int64_t>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5));
}
