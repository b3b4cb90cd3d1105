#include "dbus-message.h"

namespace {

// The header fields' codes.
enum : uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

const size_t kMaxArray = 64u << 20;

size_t Aligned(size_t at, size_t to) {
  return (at + to - 1) / to * to;
}

void Pad(std::string& out, size_t to) {
  out.resize(Aligned(out.size(), to), '\0');
}

void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; i++)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutString(std::string& out, const std::string& text) {
  Pad(out, 4);
  Put32(out, static_cast<uint32_t>(text.size()));
  out += text;
  out += '\0';
}

void PutField(std::string& out, uint8_t code, char type, const std::string& text) {
  if (text.empty())
    return;
  Pad(out, 8);
  out += static_cast<char>(code);
  out += '\1';
  out += type;
  out += '\0';
  if (type == 'g') {
    out += static_cast<char>(text.size());
    out += text;
    out += '\0';
  } else {
    PutString(out, text);
  }
}

// A reader of the bytes of a whole message, positions counted from its start.
class CBytes {
 public:
  // Bytes `start` to `end` of `bytes`.
  CBytes(const std::string& bytes, size_t start, size_t end, bool big)
      : m_bytes(bytes), m_end(end), m_big(big), m_at(start) {}
  size_t At() const { return m_at; }
  bool Align(size_t to) {
    m_at = Aligned(m_at, to);
    return m_at <= m_end;
  }
  bool Number(size_t size, uint64_t& value) {
    if (!Align(size) || m_end - m_at < size)
      return false;
    value = 0;
    for (size_t i = 0; i < size; i++) {
      const uint64_t byte = static_cast<unsigned char>(m_bytes[m_at + i]);
      value |= byte << (8 * (m_big ? size - 1 - i : i));
    }
    m_at += size;
    return true;
  }
  // A STRING or OBJECT_PATH (4-byte length) or a SIGNATURE (1-byte length).
  bool Text(bool shortLength, std::string& text) {
    uint64_t size = 0;
    if (!Number(shortLength ? 1 : 4, size) || m_end - m_at < size + 1 ||
        m_bytes[m_at + size] != '\0')
      return false;
    text.assign(m_bytes, m_at, size);
    m_at += size + 1;
    return true;
  }
  // A value of basic type `type`, or an array of them, passed over.
  bool Skip(const std::string& type) {
    uint64_t value = 0;
    std::string text;
    switch (type[0]) {
      case 'y':
        return Number(1, value);
      case 'n':
      case 'q':
        return Number(2, value);
      case 'b':
      case 'i':
      case 'u':
      case 'h':
        return Number(4, value);
      case 'x':
      case 't':
      case 'd':
        return Number(8, value);
      case 's':
      case 'o':
        return Text(false, text);
      case 'g':
        return Text(true, text);
      case 'a': {
        if (type.size() < 2 || !Number(4, value) || value > kMaxArray)
          return false;
        const char element = type[1];
        const size_t align =
            element == 'y' || element == 'g'   ? 1
            : element == 'n' || element == 'q' ? 2
            : element == 'x' || element == 't' || element == 'd' || element == '(' || element == '{'
                ? 8
                : 4;
        if (!Align(align) || m_end - m_at < value)
          return false;
        m_at += value;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const std::string& m_bytes;
  size_t m_end;
  bool m_big;
  size_t m_at;
};

}  // namespace

void CDbusWriter::Align(size_t to) {
  Pad(m_body, to);
}

void CDbusWriter::Raw32(uint32_t value) {
  Align(4);
  Put32(m_body, value);
}

void CDbusWriter::Int32(int32_t value) {
  m_signature += 'i';
  Raw32(static_cast<uint32_t>(value));
}

void CDbusWriter::Uint32(uint32_t value) {
  m_signature += 'u';
  Raw32(value);
}

void CDbusWriter::Uint16(uint16_t value) {
  m_signature += 'q';
  Align(2);
  m_body += static_cast<char>(value & 0xFF);
  m_body += static_cast<char>(value >> 8);
}

void CDbusWriter::Bool(bool value) {
  m_signature += 'b';
  Raw32(value ? 1 : 0);
}

void CDbusWriter::String(const std::string& text) {
  m_signature += 's';
  PutString(m_body, text);
}

void CDbusWriter::Path(const std::string& path) {
  m_signature += 'o';
  PutString(m_body, path);
}

void CDbusWriter::ByteArrays(const std::vector<std::string>& items) {
  m_signature += "aay";
  Align(4);
  const size_t length = m_body.size();
  Put32(m_body, 0);
  // The outer array's elements are arrays: 4-aligned, as its data starts already.
  const size_t start = m_body.size();
  for (const std::string& item : items) {
    Align(4);
    Put32(m_body, static_cast<uint32_t>(item.size()));
    m_body += item;
  }
  const uint32_t size = static_cast<uint32_t>(m_body.size() - start);
  for (int i = 0; i < 4; i++)
    m_body[length + static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

CDbusReader::CDbusReader(const _DbusMessage& message) : m_message(message) {}

bool CDbusReader::Next(char type) {
  const std::string& signature = m_message.signature;
  const bool string = type == 's' && m_type < signature.size() && signature[m_type] == 'o';
  if (!m_ok || m_type >= signature.size() || (signature[m_type] != type && !string))
    return m_ok = false;
  m_type++;
  return true;
}

bool CDbusReader::Align(size_t to) {
  m_at = Aligned(m_at, to);
  return m_ok = m_ok && m_at <= m_message.body.size();
}

bool CDbusReader::Raw(size_t size, uint64_t& value) {
  const std::string& body = m_message.body;
  if (!Align(size) || body.size() - m_at < size)
    return m_ok = false;
  value = 0;
  for (size_t i = 0; i < size; i++) {
    const uint64_t byte = static_cast<unsigned char>(body[m_at + i]);
    value |= byte << (8 * (m_message.bigEndian ? size - 1 - i : i));
  }
  m_at += size;
  return true;
}

template <typename T>
bool CDbusReader::Fixed(char type, T& value) {
  uint64_t raw = 0;
  if (!Next(type) || !Raw(sizeof value, raw))
    return false;
  value = static_cast<T>(raw);
  return true;
}

bool CDbusReader::Int32(int32_t& value) {
  return Fixed('i', value);
}

bool CDbusReader::Uint32(uint32_t& value) {
  return Fixed('u', value);
}

bool CDbusReader::Uint16(uint16_t& value) {
  return Fixed('q', value);
}

bool CDbusReader::Bool(bool& value) {
  uint64_t raw = 0;
  if (!Next('b') || !Raw(4, raw) || raw > 1)
    return m_ok = false;
  value = raw == 1;
  return true;
}

bool CDbusReader::String(std::string& text) {
  uint64_t size = 0;
  const std::string& body = m_message.body;
  if (!Next('s') || !Raw(4, size) || body.size() - m_at < size + 1 || body[m_at + size] != '\0')
    return m_ok = false;
  text.assign(body, m_at, size);
  m_at += size + 1;
  return true;
}

bool CDbusReader::ByteArrays(std::vector<std::string>& items) {
  uint64_t size = 0;
  if (!Next('a') || !Next('a') || !Next('y') || !Raw(4, size))
    return false;
  const std::string& body = m_message.body;
  if (size > body.size() - m_at)
    return m_ok = false;
  const size_t end = m_at + size;
  items.clear();
  while (m_at < end) {
    uint64_t length = 0;
    if (!Raw(4, length) || length > end - m_at)
      return m_ok = false;
    items.push_back(body.substr(m_at, length));
    m_at += length;
  }
  return true;
}

std::string EncodeDbusMessage(const _DbusMessage& m) {
  std::string out;
  out += 'l';
  out += static_cast<char>(m.type);
  out += static_cast<char>(m.flags);
  out += '\1';
  Put32(out, static_cast<uint32_t>(m.body.size()));
  Put32(out, m.serial);
  Put32(out, 0);  // the fields' length, below
  PutField(out, kPath, 'o', m.path);
  PutField(out, kInterface, 's', m.interface);
  PutField(out, kMember, 's', m.member);
  PutField(out, kErrorName, 's', m.errorName);
  PutField(out, kDestination, 's', m.destination);
  PutField(out, kSignature, 'g', m.signature);
  if (m.replySerial) {
    Pad(out, 8);
    out += static_cast<char>(kReplySerial);
    out += std::string("\1u\0", 3);
    Pad(out, 4);
    Put32(out, m.replySerial);
  }
  const uint32_t fields = static_cast<uint32_t>(out.size() - 16);
  for (int i = 0; i < 4; i++)
    out[12 + static_cast<size_t>(i)] = static_cast<char>((fields >> (8 * i)) & 0xFF);
  Pad(out, 8);
  return out + m.body;
}

int DecodeDbusMessage(std::string& buffer, size_t maxSize, _DbusMessage& m, std::string& error) {
  if (buffer.size() < 16)
    return 0;
  if ((buffer[0] != 'l' && buffer[0] != 'B') || buffer[3] != 1) {
    error = "not a D-Bus message of version 1";
    return -1;
  }
  const bool big = buffer[0] == 'B';
  CBytes fixed(buffer, 0, 16, big);
  uint64_t bytes = 0, bodySize = 0, serial = 0, fieldsSize = 0;
  fixed.Number(4, bytes);  // the four bytes above
  fixed.Number(4, bodySize);
  fixed.Number(4, serial);
  fixed.Number(4, fieldsSize);
  if (fieldsSize > kMaxArray || bodySize > maxSize ||
      Aligned(16 + fieldsSize, 8) + bodySize > maxSize) {
    error = "a message larger than " + std::to_string(maxSize) + " bytes";
    return -1;
  }
  const size_t bodyStart = Aligned(16 + fieldsSize, 8);
  if (buffer.size() < bodyStart + bodySize)
    return 0;
  _DbusMessage out;
  out.type = static_cast<uint8_t>(buffer[1]);
  out.flags = static_cast<uint8_t>(buffer[2]);
  out.serial = static_cast<uint32_t>(serial);
  out.bigEndian = big;
  CBytes fields(buffer, 16, 16 + fieldsSize, big);
  while (fields.At() < 16 + fieldsSize) {
    uint64_t code = 0;
    std::string type;
    if (!fields.Align(8) || !fields.Number(1, code) || !fields.Text(true, type) || type.empty()) {
      error = "a header field that does not parse";
      return -1;
    }
    std::string* text = code == kPath          ? &out.path
                        : code == kInterface   ? &out.interface
                        : code == kMember      ? &out.member
                        : code == kErrorName   ? &out.errorName
                        : code == kDestination ? &out.destination
                        : code == kSender      ? &out.sender
                        : code == kSignature   ? &out.signature
                                               : nullptr;
    // A known field only in its own type.
    const char* want = code == kPath ? "o" : code == kSignature ? "g" : text ? "s" : "u";
    uint64_t number = 0;
    bool ok = false;
    if (text) {
      ok = type == want && fields.Text(type == "g", *text);
    } else if (code == kReplySerial) {
      ok = type == want && fields.Number(4, number);
      out.replySerial = static_cast<uint32_t>(number);
    } else {
      ok = fields.Skip(type);  // a field of a later version
    }
    if (!ok) {
      error = "a header field that does not parse";
      return -1;
    }
  }
  out.body = buffer.substr(bodyStart, bodySize);
  buffer.erase(0, bodyStart + bodySize);
  m = out;
  return 1;
}
