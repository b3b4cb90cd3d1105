#include "json.h"

#include <cmath>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t Utf8Length(const std::string& s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n = 0;
  unsigned min = 0, code = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, min = 0x80, code = c & 0x1fu;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, min = 0x800, code = c & 0x0fu;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, min = 0x10000, code = c & 0x07u;
  } else {
    return 0;
  }
  if (at + n > s.size())
    return 0;
  for (size_t i = 1; i < n; i++) {
    const unsigned char d = static_cast<unsigned char>(s[at + i]);
    if ((d & 0xc0) != 0x80)
      return 0;
    code = (code << 6) | (d & 0x3fu);
  }
  // Overlong forms, surrogates and what lies beyond U+10FFFF are not UTF-8.
  if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
    return 0;
  return n;
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n == 0) {
        out += "\\ufffd";
        i++;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c == '<') {
      out += "\\u003c";  // harmless wherever the text ends up, even inside HTML
    } else {
      out += static_cast<char>(c);
    }
    i++;
  }
  out += '"';
}

void AppendJsonTenths(std::string& out, double value) {
  if (!std::isfinite(value) || value < 0)
    value = 0;
  const long long tenths = std::llround(value * 10);
  out += std::to_string(tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

void AppendJsonMillionths(std::string& out, int millionths) {
  out += std::to_string(millionths / 1000000);
  int rest = millionths % 1000000;
  if (rest == 0)
    return;
  std::string digits = std::to_string(rest);
  digits.insert(0, 6 - digits.size(), '0');
  while (digits.back() == '0')
    digits.pop_back();
  out += '.';
  out += digits;
}
