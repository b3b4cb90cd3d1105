#pragma once

// A small JSON reader for what callers send the server: a command over the light
// protocol, the body of a web request, an MQTT payload. Bounded in size and depth, so
// a hostile body costs little; every string is valid UTF-8 once read.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CJsonValue {
 public:
  enum class EType { kNull, kBool, kNumber, kString, kArray, kObject };

  static constexpr size_t kMaxText = 64 * 1024;
  static constexpr int kMaxDepth = 16;

  EType Type() const { return m_type; }
  bool IsNull() const { return m_type == EType::kNull; }
  bool IsBool() const { return m_type == EType::kBool; }
  bool IsNumber() const { return m_type == EType::kNumber; }
  bool IsString() const { return m_type == EType::kString; }
  bool IsArray() const { return m_type == EType::kArray; }
  bool IsObject() const { return m_type == EType::kObject; }

  bool Bool() const { return m_bool; }
  double Number() const { return m_number; }
  const std::string& String() const { return m_string; }
  const std::vector<CJsonValue>& Items() const { return m_items; }
  // An object's members in the order written; a key given twice is refused when read.
  const std::vector<std::pair<std::string, CJsonValue>>& Members() const { return m_members; }
  // The member `key` of an object, or null when there is none (or this is no object).
  const CJsonValue* Find(const std::string& key) const;
  // A whole number from min to max: false for anything else, 50.7 among it.
  bool Whole(long long min, long long max, long long& out) const;

  // The whole of `text` as one value, blanks around it allowed; false with where and
  // what is wrong ("at byte 12: ..."). `maxText` is for a peer's answers that may run
  // longer than what callers send.
  static bool Parse(const std::string& text, CJsonValue& value, std::string& error,
                    size_t maxText = kMaxText);

  static CJsonValue MakeString(const std::string& text);
  static CJsonValue MakeNumber(double number);
  static CJsonValue MakeBool(bool value);

 private:
  friend class CJsonReader;
  EType m_type = EType::kNull;
  bool m_bool = false;
  double m_number = 0;
  std::string m_string;
  std::vector<CJsonValue> m_items;
  std::vector<std::pair<std::string, CJsonValue>> m_members;
};

// `text` as a JSON string, quotes included, in printable ASCII only: what lies beyond
// (and any control byte) as \uXXXX, with surrogate pairs; bytes that are not UTF-8 as
// U+FFFD. Fit for one line of the light protocol.
void AppendJsonAscii(std::string& out, const std::string& text);
// `members` as a JSON object of strings, each key and value as AppendJsonAscii writes it.
void AppendJsonStringObject(std::string& out,
                            const std::vector<std::pair<std::string, std::string>>& members);
