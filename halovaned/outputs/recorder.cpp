#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "log.h"

CRecorder::~CRecorder() {
  Close();
}

bool CRecorder::Open(const std::string& path, std::string& error) {
  std::string problem;
  m_fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, problem);
  if (m_fd < 0) {
    error = "cannot open the record " + path + ": " + problem;
    return false;
  }
  return true;
}

namespace {

// Decimal digits of a number, without the C library's formatting.
char* Decimal(char* out, long long value) {
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  if (value < 0)
    *out++ = '-';
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  while (n > 0)
    *out++ = digits[--n];
  return out;
}

// What "%.3f" writes. Thousandths by integer arithmetic, unless the value lies so near
// the middle between two of them (or is out of the way) that only the C library's exact
// rounding may decide.
char* Seconds(char* out, double seconds) {
  const double thousandths = seconds * 1000.0;
  if (!std::signbit(seconds) && thousandths < 1e15) {
    const double whole = std::floor(thousandths);
    const double rest = thousandths - whole;
    const double margin = 1e-6 + thousandths * 1e-12;
    if (std::fabs(rest - 0.5) > margin) {
      const long long n = static_cast<long long>(whole) + (rest > 0.5 ? 1 : 0);
      out = Decimal(out, n / 1000);
      *out++ = '.';
      const int fraction = static_cast<int>(n % 1000);
      *out++ = static_cast<char>('0' + fraction / 100);
      *out++ = static_cast<char>('0' + fraction / 10 % 10);
      *out++ = static_cast<char>('0' + fraction % 10);
      return out;
    }
  }
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%.3f", seconds);
  if (length > 0) {
    std::memcpy(out, text, static_cast<size_t>(std::min(length, 399)));
    out += std::min(length, 399);
  }
  return out;
}

char* Append(char* out, const char* text, size_t size) {
  std::memcpy(out, text, size);
  return out + size;
}

}  // namespace

void CRecorder::Write(double seconds, int priority, const std::vector<protocol::_Light>& lights,
                      _Colours colours) {
  if (m_fd < 0)
    return;
  // {"t": 1.234, "priority": 128, "lights": {"NAME": [R, G, B], ...}}, written straight
  // into a buffer kept from line to line. Names are plain by construction
  // (protocol::ValidName), so they need no escaping.
  const size_t count = std::min(lights.size(), colours.size);
  size_t most = 64 + 400;
  for (size_t i = 0; i < count; i++)
    most += lights[i].name.size() + 24;
  m_line.resize(most);
  char* const start = &m_line[0];
  char* out = Append(start, "{\"t\": ", 6);
  out = Seconds(out, seconds);
  out = Append(out, ", \"priority\": ", 14);
  out = Decimal(out, priority);
  out = Append(out, ", \"lights\": {", 13);
  for (size_t i = 0; i < count; i++) {
    if (i)
      out = Append(out, ", ", 2);
    *out++ = '"';
    out = Append(out, lights[i].name.data(), lights[i].name.size());
    out = Append(out, "\": [", 4);
    out = Decimal(out, colours[i].r);
    out = Append(out, ", ", 2);
    out = Decimal(out, colours[i].g);
    out = Append(out, ", ", 2);
    out = Decimal(out, colours[i].b);
    *out++ = ']';
  }
  out = Append(out, "}}\n", 3);
  m_line.resize(static_cast<size_t>(out - start));
  std::string problem;
  if (!AppendWhole(m_fd, m_line, problem) && !m_failed) {
    m_failed = true;
    Log("writing the record failed: " + problem);
  }
}

void CRecorder::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}
