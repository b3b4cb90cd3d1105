#pragma once

// Bytes as hex digits and back: colours, certificate fingerprints and pre-shared keys as
// they are written down.

#include <cstdint>
#include <string>
#include <vector>

// Lower case, two digits a byte.
std::string HexText(const std::vector<uint8_t>& bytes);
// An even number of hex digits, either case; false for anything else.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);
