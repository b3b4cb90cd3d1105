#pragma once

// D-Bus messages as the bus carries them, for the few calls and signals this server
// makes and takes (the Avahi daemon's interface): the header and a body of basic values
// and byte arrays. Pure bytes in and out, so that it is tested without a bus.

#include <cstdint>
#include <string>
#include <vector>

struct _DbusMessage {
  enum EType : uint8_t { kCall = 1, kReturn = 2, kError = 3, kSignal = 4 };
  uint8_t type = kCall;
  uint8_t flags = 0;
  uint32_t serial = 0;
  uint32_t replySerial = 0;  // kReturn, kError: the call's serial
  std::string path, interface, member, errorName, destination, sender;
  std::string signature;  // of the body
  std::string body;       // marshalled in the byte order below, from an 8-byte boundary
  bool bigEndian = false;
};

// Appends a body's values, each aligned as its type wants, and keeps its signature.
// Ours are little-endian.
class CDbusWriter {
 public:
  void Int32(int32_t value);
  void Uint32(uint32_t value);
  void Uint16(uint16_t value);
  void Bool(bool value);
  void String(const std::string& text);
  void Path(const std::string& path);
  // An array of byte arrays, "aay": a DNS-SD TXT record's strings.
  void ByteArrays(const std::vector<std::string>& items);

  const std::string& Signature() const { return m_signature; }
  const std::string& Body() const { return m_body; }

 private:
  void Align(size_t to);
  void Raw32(uint32_t value);
  std::string m_signature, m_body;
};

// Reads a body's values in order; each read checks the type and the bounds, and once
// one fails every later one does too.
class CDbusReader {
 public:
  explicit CDbusReader(const _DbusMessage& message);
  bool Int32(int32_t& value);
  bool Uint32(uint32_t& value);
  bool Uint16(uint16_t& value);
  bool Bool(bool& value);
  bool String(std::string& text);  // a STRING or an OBJECT_PATH
  bool ByteArrays(std::vector<std::string>& items);
  bool Ok() const { return m_ok; }

 private:
  bool Next(char type);
  template <typename T>
  bool Fixed(char type, T& value);
  bool Align(size_t to);
  bool Raw(size_t size, uint64_t& value);
  const _DbusMessage& m_message;
  size_t m_at = 0;    // in the body
  size_t m_type = 0;  // in the signature
  bool m_ok = true;
};

// The message whole: header, padding and body. Needs a serial.
std::string EncodeDbusMessage(const _DbusMessage& message);

// Takes the first message off the front of `buffer`: 1 when one was taken, 0 when more
// bytes are needed, -1 when the bytes are no message (with why); `maxSize` bounds what
// may be asked for.
int DecodeDbusMessage(std::string& buffer, size_t maxSize, _DbusMessage& message,
                      std::string& error);
