// An effect allocates nothing once made: counted by this program's own operator new.
#include <gtest/gtest.h>

#include "count-new.h"
#include "effects_support.h"

namespace {

TEST(EffectAllocations, NoneWhileRendering) {
  for (const _EffectInfo& info : EffectList()) {
    const size_t n = 500;
    std::unique_ptr<CEffect> effect = TestEffect(info.name, n);
    ASSERT_TRUE(effect);
    std::vector<protocol::_Rgb> out(n);
    g_allocations = 0;
    g_counting = true;
    for (int64_t us = 0; us < 120000000; us += 20000)
      effect->Render(us, out);
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << info.name;
  }
}

// The count itself works: making an effect allocates, and is seen.
TEST(EffectAllocations, MakingOneIsCounted) {
  g_allocations = 0;
  g_counting = true;
  std::unique_ptr<CEffect> effect = TestEffect("rainbow", 50);
  g_counting = false;
  EXPECT_GT(g_allocations, 0);
}

}  // namespace
