#pragma once

#include <initializer_list>
#include <string>

// Bytes as a test writes them out, one value each.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out += static_cast<char>(b);
  return out;
}
