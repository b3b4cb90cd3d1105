#pragma once

// The messages of the Hue entertainment stream, HueStream version 2: "HueStream", the
// version 2.0, a sequence number, two bytes reserved, the colour space (0: RGB), one
// reserved, the area's id in its 36 characters, then per channel its id and red, green
// and blue as 16-bit big-endian numbers.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol.h"

const size_t kHueStreamHeader = 52;
const size_t kHueStreamChannel = 7;

// A message for `channels` channels of the area `id`, its colours black.
std::vector<uint8_t> HueStreamMessage(const std::string& id, size_t channels);
void SetHueSequence(std::vector<uint8_t>& message, uint8_t sequence);
// The `index`-th channel of the message: its id and its colour, each 8-bit value spread
// over 16 bits (255 is 65535).
void SetHueChannel(std::vector<uint8_t>& message, size_t index, int channel,
                   const protocol::_Rgb& colour);
