#include "decimal.h"

#include <cstdio>

bool ParseDecimal(const std::string& text, double& value) {
  // Long enough for any value of a range here, short enough to stay exact.
  if (text.empty() || text.size() > 16)
    return false;
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t digits = i;
  double whole = 0, fraction = 0, scale = 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
    whole = whole * 10 + (text[i] - '0');
  if (i == digits)
    return false;
  if (i < text.size() && text[i] == '.') {
    const size_t point = ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
      fraction = fraction * 10 + (text[i] - '0');
      scale *= 10;
    }
    if (i == point)
      return false;
  }
  if (i != text.size())
    return false;
  value = whole + fraction / scale;
  if (digits && value != 0)  // "-0" is 0
    value = -value;
  return true;
}

std::string DecimalText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}
