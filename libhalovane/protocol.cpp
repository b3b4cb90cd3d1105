#include "protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace protocol {

namespace {

// Two lower-case hex digits of a byte.
char* Hex(char* out, uint8_t byte) {
  static const char kDigits[] =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
      "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
      "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
      "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
      "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
      "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
      "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
  out[0] = kDigits[2 * byte];
  out[1] = kDigits[2 * byte + 1];
  return out + 2;
}

}  // namespace

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName)
    return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok)
      return false;
  }
  return true;
}

bool ValidRegion(const _Region& r) {
  return r.left >= 0 && r.top >= 0 && r.right <= kScale && r.bottom <= kScale && r.left < r.right &&
         r.top < r.bottom;
}

bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  if (line.empty())
    return false;
  std::string word;
  for (char c : line) {
    if (c < 0x20 || c > 0x7e)
      return false;
    if (c == ' ') {
      if (word.empty())
        return false;
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (word.empty())
    return false;
  words.push_back(word);
  return true;
}

bool ParseInt(const std::string& text, long long min, long long max, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    i++;
  }
  if (i == text.size() || text.size() - i > 18)
    return false;
  long long v = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative)
    v = -v;
  if (v < min || v > max)
    return false;
  value = v;
  return true;
}

std::string FormatHello() {
  return "HVL " + std::to_string(kVersion);
}

bool ParseHello(const std::string& line, long long& version) {
  std::vector<std::string> words;
  return SplitWords(line, words) && words.size() == 2 && words[0] == "HVL" &&
         ParseInt(words[1], 0, 1000000, version);
}

std::string FormatLight(const _Light& light) {
  const _Region& r = light.region;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %d %d %d %d", r.left, r.top, r.right, r.bottom);
  return "LIGHT " + light.name + numbers;
}

bool ParseLight(const std::string& line, _Light& light, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(line, words) || words.size() != 6 || words[0] != "LIGHT") {
    error = "expected a LIGHT line, got " + Quote(line);
    return false;
  }
  if (!ValidName(words[1])) {
    error = "bad light name " + Quote(words[1]);
    return false;
  }
  long long v[4];
  for (int i = 0; i < 4; i++) {
    if (!ParseInt(words[2 + i], 0, kScale, v[i])) {
      error = "bad region in " + Quote(line);
      return false;
    }
  }
  light.name = words[1];
  light.region = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                  static_cast<int>(v[3])};
  if (!ValidRegion(light.region)) {
    error = "empty region in " + Quote(line);
    return false;
  }
  return true;
}

std::string FormatFrame(bool sync, const std::vector<_Rgb>& colours) {
  std::string line;
  FormatFrame(sync, colours, line);
  return line;
}

void FormatFrame(bool sync, const std::vector<_Rgb>& colours, std::string& line) {
  static const char kPrefix[] = "FRAME 0";
  const size_t prefix = sizeof kPrefix - 1;
  line.resize(prefix + 7 * colours.size());
  char* out = &line[0];
  std::memcpy(out, kPrefix, prefix);
  out[prefix - 1] = sync ? '1' : '0';
  out += prefix;
  for (const _Rgb& c : colours) {
    *out++ = ' ';
    out = Hex(out, c.r);
    out = Hex(out, c.g);
    out = Hex(out, c.b);
  }
}

void FormatCompactFrame(bool sync, const std::vector<_Rgb>& colours, std::string& out) {
  // The line by hand: a formatted print costs a receiver more than the whole frame.
  char head[24] = {'R', 'G', 'B', ' ', sync ? '1' : '0', ' '};
  char digits[12];
  size_t n = 0;
  for (size_t v = colours.size(); n == 0 || v > 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  size_t size = 6;
  while (n > 0)
    head[size++] = digits[--n];
  head[size++] = '\n';
  out.resize(size + 3 * colours.size());
  std::memcpy(&out[0], head, size);
  if (!colours.empty())
    std::memcpy(&out[size], colours.data(), 3 * colours.size());
}

char* CLineBuffer::Space(size_t size) {
  // What was taken goes; the rest moves to the front, which it seldom has to.
  if (m_start > 0 && (m_start == m_end || m_data.size() - m_end < size)) {
    std::memmove(m_data.data(), m_data.data() + m_start, m_end - m_start);
    m_end -= m_start;
    m_start = 0;
  }
  if (m_data.size() < m_end + size)
    m_data.resize(m_end + size);
  return m_data.data() + m_end;
}

void CLineBuffer::Commit(size_t size) {
  m_end += std::min(size, m_data.size() - m_end);
}

void CLineBuffer::Feed(const char* data, size_t size) {
  if (m_overflow)
    return;
  std::memcpy(Space(size), data, size);
  Commit(size);
}

bool CLineBuffer::Next(std::string& line) {
  if (m_overflow)
    return false;
  const char* const start = m_data.data() + m_start;
  const void* found = m_end > m_start ? std::memchr(start, '\n', m_end - m_start) : nullptr;
  if (!found) {
    if (m_end - m_start >= kMaxLine) {
      Clear();
      m_overflow = true;
    }
    return false;
  }
  const size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
  if (length >= kMaxLine) {
    Clear();
    m_overflow = true;
    return false;
  }
  line.assign(start, length);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  m_start += length + 1;
  return true;
}

void CLineBuffer::Clear() {
  // Swapped out rather than shrunk: shrink_to_fit needs a newer libstdc++ than a box has.
  std::vector<char>().swap(m_data);
  m_start = m_end = 0;
  m_overflow = false;
}

std::string Quote(const std::string& line) {
  const size_t kShown = 60;
  std::string out = "\"";
  for (size_t i = 0; i < line.size() && i < kShown; i++) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (line.size() > kShown)
    out += "...";
  return out + "\"";
}

}  // namespace protocol
