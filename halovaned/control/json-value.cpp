#include "json-value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "utf8.h"

namespace {

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

}  // namespace

class CJsonReader {
 public:
  CJsonReader(const std::string& text, size_t maxText) : m_text(text), m_maxText(maxText) {}

  bool Document(CJsonValue& value) {
    if (m_text.size() > m_maxText)
      return Fail("longer than " + std::to_string(m_maxText) + " bytes");
    Blanks();
    if (!Value(value, 0))
      return false;
    Blanks();
    if (m_at != m_text.size())
      return Fail("more after the value");
    return true;
  }

  std::string m_error;

 private:
  bool Fail(const std::string& what) {
    if (m_error.empty())
      m_error = "at byte " + std::to_string(m_at) + ": " + what;
    return false;
  }

  void Blanks() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\n' || m_text[m_at] == '\r'))
      m_at++;
  }

  bool Literal(const char* word) {
    const std::string w = word;
    if (m_text.compare(m_at, w.size(), w) != 0)
      return Fail("not a JSON value");
    m_at += w.size();
    return true;
  }

  bool Value(CJsonValue& v, int depth) {
    if (depth >= CJsonValue::kMaxDepth)
      return Fail("nested deeper than " + std::to_string(CJsonValue::kMaxDepth));
    if (m_at >= m_text.size())
      return Fail("the text ends where a value should be");
    const char c = m_text[m_at];
    if (c == '{')
      return Object(v, depth);
    if (c == '[')
      return Array(v, depth);
    if (c == '"') {
      v.m_type = CJsonValue::EType::kString;
      return String(v.m_string);
    }
    if (c == 't' || c == 'f') {
      v.m_type = CJsonValue::EType::kBool;
      v.m_bool = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.m_type = CJsonValue::EType::kNull;
      return Literal("null");
    }
    return Number(v);
  }

  bool Object(CJsonValue& v, int depth) {
    v.m_type = CJsonValue::EType::kObject;
    m_at++;
    Blanks();
    if (m_at < m_text.size() && m_text[m_at] == '}') {
      m_at++;
      return true;
    }
    for (;;) {
      Blanks();
      if (m_at >= m_text.size() || m_text[m_at] != '"')
        return Fail("an object's key must be a string");
      std::string key;
      if (!String(key))
        return false;
      if (v.Find(key))
        return Fail("the key \"" + key + "\" is given twice");
      Blanks();
      if (m_at >= m_text.size() || m_text[m_at] != ':')
        return Fail("':' expected after a key");
      m_at++;
      Blanks();
      v.m_members.emplace_back(key, CJsonValue());
      if (!Value(v.m_members.back().second, depth + 1))
        return false;
      Blanks();
      if (m_at < m_text.size() && m_text[m_at] == ',') {
        m_at++;
        continue;
      }
      if (m_at < m_text.size() && m_text[m_at] == '}') {
        m_at++;
        return true;
      }
      return Fail("',' or '}' expected");
    }
  }

  bool Array(CJsonValue& v, int depth) {
    v.m_type = CJsonValue::EType::kArray;
    m_at++;
    Blanks();
    if (m_at < m_text.size() && m_text[m_at] == ']') {
      m_at++;
      return true;
    }
    for (;;) {
      Blanks();
      v.m_items.emplace_back();
      if (!Value(v.m_items.back(), depth + 1))
        return false;
      Blanks();
      if (m_at < m_text.size() && m_text[m_at] == ',') {
        m_at++;
        continue;
      }
      if (m_at < m_text.size() && m_text[m_at] == ']') {
        m_at++;
        return true;
      }
      return Fail("',' or ']' expected");
    }
  }

  bool Hex4(unsigned& code) {
    if (m_at + 4 > m_text.size())
      return Fail("\\u needs four hex digits");
    code = 0;
    for (int i = 0; i < 4; i++) {
      const char c = m_text[m_at + i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0)
        return Fail("\\u needs four hex digits");
      code = code * 16 + static_cast<unsigned>(d);
    }
    m_at += 4;
    return true;
  }

  bool String(std::string& out) {
    m_at++;  // the opening quote
    for (;;) {
      if (m_at >= m_text.size())
        return Fail("a string is not closed");
      const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
      if (c == '"') {
        m_at++;
        return true;
      }
      if (c < 0x20)
        return Fail("a control character inside a string");
      if (c == '\\') {
        if (++m_at >= m_text.size())
          return Fail("a string is not closed");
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
            if (code >= 0xdc00 && code <= 0xdfff)
              return Fail("a lone low surrogate");
            if (code >= 0xd800 && code <= 0xdbff) {
              unsigned low = 0;
              if (m_text.compare(m_at, 2, "\\u") != 0)
                return Fail("a high surrogate without its low half");
              m_at += 2;
              if (!Hex4(low))
                return false;
              if (low < 0xdc00 || low > 0xdfff)
                return Fail("a high surrogate without its low half");
              code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            }
            AppendUtf8(out, code);
            break;
          }
          default:
            m_at--;
            return Fail(std::string("unknown escape \\") + e);
        }
        continue;
      }
      unsigned code = 0;
      const size_t n = DecodeUtf8(m_text, m_at, code);
      if (n == 0)
        return Fail("a string that is not UTF-8");
      out.append(m_text, m_at, n);
      m_at += n;
    }
  }

  bool Digits() {
    const size_t start = m_at;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
      m_at++;
    return m_at > start;
  }

  // The grammar of RFC 8259 exactly; the value through strtod, which the C locale reads.
  bool Number(CJsonValue& v) {
    const size_t start = m_at;
    if (m_text[m_at] == '-')
      m_at++;
    if (m_at < m_text.size() && m_text[m_at] == '0') {
      m_at++;
    } else if (!Digits()) {
      m_at = start;
      return Fail("not a JSON value");
    }
    if (m_at < m_text.size() && m_text[m_at] == '.') {
      m_at++;
      if (!Digits())
        return Fail("digits expected after '.'");
    }
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
      m_at++;
      if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
        m_at++;
      if (!Digits())
        return Fail("digits expected in the exponent");
    }
    const std::string digits = m_text.substr(start, m_at - start);
    v.m_type = CJsonValue::EType::kNumber;
    v.m_number = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(v.m_number))
      return Fail("a number out of range");
    return true;
  }

  const std::string& m_text;
  size_t m_maxText;
  size_t m_at = 0;
};

const CJsonValue* CJsonValue::Find(const std::string& key) const {
  for (const auto& member : m_members)
    if (member.first == key)
      return &member.second;
  return nullptr;
}

bool CJsonValue::Whole(long long min, long long max, long long& out) const {
  if (!IsNumber() || m_number != std::floor(m_number) || m_number < min || m_number > max)
    return false;
  out = static_cast<long long>(m_number);
  return true;
}

bool CJsonValue::Parse(const std::string& text, CJsonValue& value, std::string& error,
                       size_t maxText) {
  CJsonReader reader(text, maxText);
  CJsonValue result;
  if (!reader.Document(result)) {
    error = reader.m_error;
    return false;
  }
  value = std::move(result);
  return true;
}

CJsonValue CJsonValue::MakeString(const std::string& text) {
  CJsonValue v;
  v.m_type = EType::kString;
  v.m_string = text;
  return v;
}

CJsonValue CJsonValue::MakeNumber(double number) {
  CJsonValue v;
  v.m_type = EType::kNumber;
  v.m_number = number;
  return v;
}

CJsonValue CJsonValue::MakeBool(bool value) {
  CJsonValue v;
  v.m_type = EType::kBool;
  v.m_bool = value;
  return v;
}

void AppendJsonAscii(std::string& out, const std::string& text) {
  out += '"';
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    unsigned code = 0;
    size_t n = DecodeUtf8(text, i, code);
    if (n == 0) {
      code = 0xfffd;
      n = 1;
    }
    i += n;
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x20 && code < 0x7f) {
      out += static_cast<char>(code);
    } else if (code < 0x10000) {
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      const unsigned v = code - 0x10000;
      std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xd800 + (v >> 10),
                    0xdc00 + (v & 0x3ff));
      out += escape;
    }
  }
  out += '"';
}

void AppendJsonStringObject(std::string& out,
                            const std::vector<std::pair<std::string, std::string>>& members) {
  out += '{';
  for (size_t i = 0; i < members.size(); i++) {
    if (i)
      out += ',';
    AppendJsonAscii(out, members[i].first);
    out += ':';
    AppendJsonAscii(out, members[i].second);
  }
  out += '}';
}
