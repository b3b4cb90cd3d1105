#pragma once

// Which of a Hue device's lights each channel of its area shows, as the mean of them. A
// channel given lights by name (channel-N=) takes those; every other one the lights
// nearest its place on the screen's edge: its x (left to right) and z (bottom to top)
// taken as a point of the screen, pushed out from the middle to the edge, and every
// light within a quarter of the screen of that point (the nearest one alone when none
// is that near). A channel in the very middle takes all of them.

#include <vector>

#include "hue-clip.h"
#include "hue-config.h"

// For each of `channels`, in their order, the places of its lights among the device's
// LEDs.
std::vector<std::vector<int>> MapHueChannels(const std::vector<_HueChannel>& channels,
                                             const _HueConfig& config);
