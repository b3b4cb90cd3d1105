#include "fraction.h"

#include "protocol.h"

bool ParseFraction(const std::string& text, int& millionths) {
  size_t i = 0;
  long long whole = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > 1)
      return false;
  }
  const bool hadWhole = i > 0;
  long long fraction = 0;
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (i++; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
      if (++decimals > 6)
        return false;
      fraction = fraction * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || (!hadWhole && decimals == 0))
    return false;
  for (int d = decimals; d < 6; d++)
    fraction *= 10;
  const long long value = whole * protocol::kScale + fraction;
  if (value > protocol::kScale)
    return false;
  millionths = static_cast<int>(value);
  return true;
}
