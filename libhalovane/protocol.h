#pragma once

// The line protocol between the client library and halovaned, shared by both sides.
// Every message is one line of printable ASCII ended by '\n', at most kMaxLine bytes;
// the compact frame's line is followed by its colours as raw bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace protocol {

const int kVersion = 2;
const int kDefaultPort = 24817;
const size_t kMaxLine = 16384;
const int kMaxLights = 2048;
const size_t kMaxName = 32;
// Regions travel as millionths of the picture's width and height.
const int kScale = 1000000;

struct _Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const _Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// A frame's colours are the compact frame's bytes as they are: read and written whole.
static_assert(sizeof(_Rgb) == 3, "a colour is three bytes");

struct _Region {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const _Region& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct _Light {
  std::string name;
  _Region region;
  bool operator==(const _Light& o) const { return name == o.name && region == o.region; }
};

// Names are what a command line can carry before a ':' and JSON without escaping.
bool ValidName(const std::string& name);
bool ValidRegion(const _Region& region);

// Words separated by single blanks; false when the line is empty, has a leading,
// trailing or doubled blank, or holds a byte that is not printable ASCII.
bool SplitWords(const std::string& line, std::vector<std::string>& words);

// A plain decimal integer (optional '-') within [min, max].
bool ParseInt(const std::string& text, long long min, long long max, long long& value);

std::string FormatHello();  // "HVL 2"
bool ParseHello(const std::string& line, long long& version);

std::string FormatLight(const _Light& light);  // "LIGHT name left top right bottom"
bool ParseLight(const std::string& line, _Light& light, std::string& error);

// "FRAME sync rrggbb rrggbb ...", one colour per light in the server's order. The second
// form reuses `line`, so a frame of the same lights allocates nothing.
std::string FormatFrame(bool sync, const std::vector<_Rgb>& colours);
void FormatFrame(bool sync, const std::vector<_Rgb>& colours, std::string& line);
bool ParseFrame(const std::string& line, size_t lights, bool& sync, std::vector<_Rgb>& colours,
                std::string& error);

// The compact frame: "RGB sync N\n" and then 3N bytes, red, green, blue a light, with no
// line end after them. Reuses `out`, so a frame of the same lights allocates nothing.
void FormatCompactFrame(bool sync, const std::vector<_Rgb>& colours, std::string& out);
// The line of a compact frame, "RGB sync N" with N 1 to kMaxLights; false with the reason.
// The number of lights is not checked against the server's here: the bytes follow
// whatever it is, and are read before the frame is judged.
bool ParseCompactHeader(const std::string& line, bool& sync, size_t& lights, std::string& error);

// What ScanFrame found: a frame; a line that SplitWords refuses; or a line of words that
// is no good frame, the reason in `error`, as ParseFrame gives it.
enum class EFrameScan { kFrame, kMalformedLine, kBadFrame };
// SplitWords and ParseFrame in one pass over the line, without a word of it copied.
EFrameScan ScanFrame(const std::string& line, size_t lights, bool& sync, std::vector<_Rgb>& colours,
                     std::string& error);

// Collects bytes from a stream and hands out whole lines. Holds at most kMaxLine
// bytes of an unfinished line; more than that is an overflow, and the stream is lost.
class CLineBuffer {
 public:
  void Feed(const char* data, size_t size);
  // Room for `size` more bytes at the end, to read into; Commit says how many came.
  char* Space(size_t size);
  void Commit(size_t size);
  // The next whole line without its '\n' (and a '\r' before it).
  bool Next(std::string& line);
  // The next `size` bytes as they are, whatever they hold; false, taking none, while
  // fewer have come.
  bool Take(size_t size, void* out);
  // The same bytes without a copy when nothing has come after them (a frame the client
  // waits to have answered): the storage holding them is swapped with `storage`, whose
  // own becomes the buffer's. Else they are copied to the start of `storage`. `at`: where
  // in `storage` they start.
  bool TakeStorage(size_t size, std::vector<char>& storage, size_t& at);
  bool Overflow() const { return m_overflow; }
  // Bytes held of a line not yet ended.
  size_t Pending() const { return m_end - m_start; }
  void Clear();

 private:
  std::vector<char> m_data;  // bytes held from m_start to m_end
  size_t m_start = 0, m_end = 0;
  bool m_overflow = false;
};

// The text a log line shows for a line received: printable, cut short.
std::string Quote(const std::string& line);

}  // namespace protocol
