#include "json-read.h"

#include <cstdlib>
#include <cstring>

namespace {

const int kMaxDepth = 16;

class CReader {
 public:
  explicit CReader(const std::string& text) : m_text(text) {}

  bool Document(_JsonValue& value, std::string& error) {
    if (!Value(value, 0)) {
      error = m_error + " at byte " + std::to_string(m_at);
      return false;
    }
    Space();
    if (m_at != m_text.size()) {
      error = "text after the value at byte " + std::to_string(m_at);
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* why) {
    m_error = why;
    return false;
  }
  void Space() {
    while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at])
      m_at++;
  }
  bool Word(const char* word) {
    const size_t n = std::strlen(word);
    if (m_text.compare(m_at, n, word) != 0)
      return Fail("an unexpected character");
    m_at += n;
    return true;
  }

  bool Value(_JsonValue& value, int depth) {
    if (depth > kMaxDepth)
      return Fail("nested too deep");
    Space();
    if (m_at >= m_text.size())
      return Fail("a value is missing");
    const char c = m_text[m_at];
    if (c == '{')
      return Object(value, depth);
    if (c == '[')
      return Array(value, depth);
    if (c == '"') {
      value.kind = _JsonValue::kString;
      return String(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = _JsonValue::kBool;
      value.boolean = c == 't';
      return Word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.kind = _JsonValue::kNull;
      return Word("null");
    }
    return Number(value);
  }

  bool Number(_JsonValue& value) {
    const size_t start = m_at;
    if (m_at < m_text.size() && m_text[m_at] == '-')
      m_at++;
    size_t digits = 0;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
      m_at++, digits++;
    if (digits == 0)
      return Fail("an unexpected character");
    if (digits > 1 && m_text[m_at - digits] == '0')
      return Fail("a number with a leading zero");
    if (m_at < m_text.size() && m_text[m_at] == '.') {
      m_at++;
      size_t fraction = 0;
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
        m_at++, fraction++;
      if (fraction == 0)
        return Fail("a number without digits after its point");
    }
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
      m_at++;
      if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
        m_at++;
      size_t exponent = 0;
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
        m_at++, exponent++;
      if (exponent == 0)
        return Fail("a number without digits in its exponent");
    }
    value.kind = _JsonValue::kNumber;
    value.number = std::strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
    return true;
  }

  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(unsigned& code) {
    if (m_at + 4 > m_text.size())
      return Fail("a short \\u escape");
    code = 0;
    for (int i = 0; i < 4; i++) {
      const char h = m_text[m_at++];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= h - '0';
      else if (h >= 'a' && h <= 'f')
        code |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        code |= h - 'A' + 10;
      else
        return Fail("a bad \\u escape");
    }
    return true;
  }

  bool String(std::string& out) {
    m_at++;  // the opening quote
    out.clear();
    for (;;) {
      if (m_at >= m_text.size())
        return Fail("a string without its closing quote");
      const unsigned char c = m_text[m_at++];
      if (c == '"')
        return true;
      if (c < 0x20)
        return Fail("a control character inside a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (m_at >= m_text.size())
        return Fail("a string without its closing quote");
      const char e = m_text[m_at++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code))
            return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (m_text.compare(m_at, 2, "\\u") != 0)
              return Fail("half of a surrogate pair");
            m_at += 2;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000)
              return Fail("half of a surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return Fail("half of a surrogate pair");
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  bool Array(_JsonValue& value, int depth) {
    value.kind = _JsonValue::kArray;
    m_at++;
    Space();
    if (m_at < m_text.size() && m_text[m_at] == ']') {
      m_at++;
      return true;
    }
    for (;;) {
      value.items.emplace_back();
      if (!Value(value.items.back(), depth + 1))
        return false;
      Space();
      if (m_at < m_text.size() && m_text[m_at] == ',') {
        m_at++;
        continue;
      }
      if (m_at < m_text.size() && m_text[m_at] == ']') {
        m_at++;
        return true;
      }
      return Fail("an array without its closing bracket");
    }
  }

  bool Object(_JsonValue& value, int depth) {
    value.kind = _JsonValue::kObject;
    m_at++;
    Space();
    if (m_at < m_text.size() && m_text[m_at] == '}') {
      m_at++;
      return true;
    }
    for (;;) {
      Space();
      if (m_at >= m_text.size() || m_text[m_at] != '"')
        return Fail("an object's key must be a string");
      std::string key;
      if (!String(key))
        return false;
      Space();
      if (m_at >= m_text.size() || m_text[m_at] != ':')
        return Fail("a key without its colon");
      m_at++;
      value.members.emplace_back(key, _JsonValue());
      if (!Value(value.members.back().second, depth + 1))
        return false;
      Space();
      if (m_at < m_text.size() && m_text[m_at] == ',') {
        m_at++;
        continue;
      }
      if (m_at < m_text.size() && m_text[m_at] == '}') {
        m_at++;
        return true;
      }
      return Fail("an object without its closing brace");
    }
  }

  const std::string& m_text;
  size_t m_at = 0;
  std::string m_error;
};

}  // namespace

const _JsonValue* _JsonValue::Find(const std::string& name) const {
  if (kind != kObject)
    return nullptr;
  for (const auto& member : members)
    if (member.first == name)
      return &member.second;
  return nullptr;
}

bool ReadJson(const std::string& text, _JsonValue& value, std::string& error) {
  value = _JsonValue();
  return CReader(text).Document(value, error);
}
