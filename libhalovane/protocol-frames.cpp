// What only the server reads of the protocol: a client's frames, as text and in the
// compact form, and the bytes of one. An object of its own, so that the library, which
// only writes frames, does not carry it.
#include <cstring>

#include "protocol.h"

namespace protocol {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ParseCompactHeader(const std::string& line, bool& sync, size_t& lights, std::string& error) {
  // The form every frame has is read where it is; anything else is taken apart for the
  // reason it is refused.
  if (line.size() > 6 && line.compare(0, 4, "RGB ") == 0 && (line[4] == '0' || line[4] == '1') &&
      line[5] == ' ') {
    size_t count = 0, i = 6;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && count <= kMaxLights; i++)
      count = count * 10 + static_cast<size_t>(line[i] - '0');
    if (i == line.size() && count >= 1 && count <= kMaxLights) {
      sync = line[4] == '1';
      lights = count;
      return true;
    }
  }
  std::vector<std::string> words;
  long long count = 0;
  if (!SplitWords(line, words) || words.size() != 3 || words[0] != "RGB") {
    error = "malformed frame " + Quote(line);
    return false;
  }
  if (words[1] != "0" && words[1] != "1") {
    error = "frame sync flag " + Quote(words[1]) + " is not 0 or 1";
    return false;
  }
  if (!ParseInt(words[2], 1, kMaxLights, count)) {
    error = "frame of " + Quote(words[2]) + " lights, not 1 to " + std::to_string(kMaxLights);
    return false;
  }
  sync = words[1] == "1";
  lights = static_cast<size_t>(count);
  return true;
}

bool ParseFrame(const std::string& line, size_t lights, bool& sync, std::vector<_Rgb>& colours,
                std::string& error) {
  switch (ScanFrame(line, lights, sync, colours, error)) {
    case EFrameScan::kFrame:
      return true;
    case EFrameScan::kMalformedLine:
      error = "malformed frame";
      return false;
    case EFrameScan::kBadFrame:
      break;
  }
  return false;
}

EFrameScan ScanFrame(const std::string& line, size_t lights, bool& sync, std::vector<_Rgb>& colours,
                     std::string& error) {
  colours.resize(lights);
  const char* const text = line.data();
  const size_t size = line.size();
  size_t words = 0, start = 0;
  bool frame = false;
  size_t flag = 0;                              // where the sync flag starts
  size_t bad = std::string::npos, badSize = 0;  // the first colour that is none
  for (size_t i = 0; i <= size; i++) {
    if (i < size) {
      const char c = text[i];
      if (c < 0x20 || c > 0x7e)
        return EFrameScan::kMalformedLine;
      if (c != ' ')
        continue;
    }
    const size_t length = i - start;
    if (length == 0)  // an empty line, or a blank leading, trailing or doubled
      return EFrameScan::kMalformedLine;
    if (words == 0) {
      frame = length == 5 && std::memcmp(text, "FRAME", 5) == 0;
    } else if (words == 1) {
      flag = start;
    } else if (words - 2 < lights && bad == std::string::npos) {
      _Rgb& colour = colours[words - 2];
      int value[6];
      bool ok = length == 6;
      for (int k = 0; ok && k < 6; k++)
        ok = (value[k] = HexDigit(text[start + k])) >= 0;
      if (ok) {
        colour.r = static_cast<uint8_t>(value[0] * 16 + value[1]);
        colour.g = static_cast<uint8_t>(value[2] * 16 + value[3]);
        colour.b = static_cast<uint8_t>(value[4] * 16 + value[5]);
      } else {
        bad = start;
        badSize = length;
      }
    }
    words++;
    start = i + 1;
  }
  if (!frame || words < 2) {
    error = "malformed frame";
    return EFrameScan::kBadFrame;
  }
  const size_t flagSize = (words > 2 ? line.find(' ', flag) : size) - flag;
  if (flagSize != 1 || (text[flag] != '0' && text[flag] != '1')) {
    error = "frame sync flag " + Quote(line.substr(flag, flagSize)) + " is not 0 or 1";
    return EFrameScan::kBadFrame;
  }
  if (words - 2 != lights) {
    error = "frame has " + std::to_string(words - 2) + " colours for " + std::to_string(lights) +
            " lights";
    return EFrameScan::kBadFrame;
  }
  if (bad != std::string::npos) {
    error =
        "frame colour " + Quote(line.substr(bad, badSize)) + " is not six lower-case hex digits";
    return EFrameScan::kBadFrame;
  }
  sync = text[flag] == '1';
  return EFrameScan::kFrame;
}

bool CLineBuffer::Take(size_t size, void* out) {
  if (m_overflow || m_end - m_start < size)
    return false;
  if (size > 0)
    std::memcpy(out, m_data.data() + m_start, size);
  m_start += size;
  return true;
}

bool CLineBuffer::TakeStorage(size_t size, std::vector<char>& storage, size_t& at) {
  if (m_overflow || m_end - m_start < size)
    return false;
  if (m_end - m_start == size) {
    m_data.swap(storage);
    at = m_start;
    m_start = m_end = 0;
    return true;
  }
  if (storage.size() < size)
    storage.resize(size);
  if (size > 0)
    std::memcpy(storage.data(), m_data.data() + m_start, size);
  at = 0;
  m_start += size;
  return true;
}

}  // namespace protocol
