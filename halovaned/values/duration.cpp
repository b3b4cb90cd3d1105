#include "duration.h"

namespace {

const int64_t kMaxSeconds = 100000000;  // far beyond any setting's range, short of overflow

bool Digits(const std::string& text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

}  // namespace

bool ParseDuration(const std::string& text, int64_t& us) {
  const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
  const bool s = !ms && text.size() > 1 && text.back() == 's';
  const std::string number = text.substr(0, text.size() - (ms ? 2 : s ? 1 : 0));
  const size_t point = number.find('.');
  const std::string whole = number.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : number.substr(point + 1);
  if ((!whole.empty() && !Digits(whole)) || (!decimals.empty() && !Digits(decimals)))
    return false;
  if (whole.empty() && decimals.empty())
    return false;
  if (whole.size() > 9 || decimals.size() > (ms ? 0u : 6u) || (point != std::string::npos && ms))
    return false;
  int64_t value = whole.empty() ? 0 : std::stoll(whole);
  if (ms) {
    us = value * 1000;
    return true;
  }
  if (value > kMaxSeconds)
    return false;
  int64_t fraction = decimals.empty() ? 0 : std::stoll(decimals);
  for (size_t d = decimals.size(); d < 6; d++)
    fraction *= 10;
  us = value * 1000000 + fraction;
  return true;
}
