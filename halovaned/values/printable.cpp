#include "printable.h"

#include <cstdio>

#include "utf8.h"

namespace {

// The length of a well-formed UTF-8 sequence of a printable character at `at`, or 0.
size_t PrintableSequence(const std::string& text, size_t at) {
  unsigned code = 0;
  const size_t length = DecodeUtf8(text, at, code);
  const bool c1 = code >= 0x80 && code < 0xa0;
  return length > 1 && !c1 ? length : 0;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      i++;
      continue;
    }
    const size_t length = c >= 0x80 ? PrintableSequence(text, i) : 0;
    if (length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    out += escaped;
    i++;
  }
  return out;
}
