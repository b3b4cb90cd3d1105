#include "json.h"

#include <cmath>
#include <cstdio>

#include "utf8.h"

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      unsigned code = 0;
      const size_t n = DecodeUtf8(text, i, code);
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
