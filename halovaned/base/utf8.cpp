#include "utf8.h"

size_t DecodeUtf8(const std::string& s, size_t at, unsigned& code) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n = 0;
  unsigned min = 0;
  if (c < 0x80) {
    code = c;
    return 1;
  }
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
  if (code < min || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
    return 0;
  return n;
}
