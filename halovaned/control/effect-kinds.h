#pragma once

// The effects one by one: what each is called and takes, and how it is made. The list
// and the names users see are in effects.cpp.

#include <cstddef>
#include <memory>

#include "effect-params.h"
#include "effects.h"

struct _EffectKind {
  _EffectInfo info;
  // For `lights` lights, with parameters already checked against `info`.
  std::unique_ptr<CEffect> (*make)(const CEffectParams& params, size_t lights);
};

_EffectKind RainbowKind();
_EffectKind ColourCycleKind();
_EffectKind BreatheKind();
_EffectKind CandleKind();
_EffectKind MoodKind();
_EffectKind ChaseKind();
