#include "hue-stream.h"

#include <cstring>

std::vector<uint8_t> HueStreamMessage(const std::string& id, size_t channels) {
  std::vector<uint8_t> message(kHueStreamHeader + channels * kHueStreamChannel, 0);
  std::memcpy(message.data(), "HueStream", 9);
  message[9] = 2;  // version 2.0
  std::memcpy(message.data() + 16, id.data(), id.size() < 36 ? id.size() : 36);
  return message;
}

void SetHueSequence(std::vector<uint8_t>& message, uint8_t sequence) {
  message[11] = sequence;
}

void SetHueChannel(std::vector<uint8_t>& message, size_t index, int channel,
                   const protocol::_Rgb& colour) {
  uint8_t* at = message.data() + kHueStreamHeader + index * kHueStreamChannel;
  at[0] = static_cast<uint8_t>(channel);
  const uint8_t values[3] = {colour.r, colour.g, colour.b};
  for (int i = 0; i < 3; i++) {
    // v * 257: the byte twice.
    at[1 + 2 * i] = values[i];
    at[2 + 2 * i] = values[i];
  }
}
