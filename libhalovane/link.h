#pragma once

// One TCP link to the light server. Every wait is bounded by a deadline on the
// monotonic clock; failures come back as a text for the user.

#include <cstdint>
#include <string>

#include "protocol.h"

// Microseconds on the monotonic clock.
int64_t MonotonicUs();

class CLink {
 public:
  // The longest a single read waits; shorter than any wait for a reply, so that a read
  // never outlasts its deadline.
  static constexpr int64_t kReadSliceUs = 2000000;

  CLink() = default;
  ~CLink();
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  bool Open(const std::string& host, int port, int64_t deadline, std::string& error);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  bool WriteLine(const std::string& line, int64_t deadline, std::string& error) {
    return Write(line, true, deadline, error);
  }
  // The bytes as they are: a compact frame carries its own line end before its colours.
  bool WriteBytes(const std::string& bytes, int64_t deadline, std::string& error) {
    return Write(bytes, false, deadline, error);
  }
  bool ReadLine(std::string& line, int64_t deadline, std::string& error);
  // True when the server sent something that no request asked for (bytes already read,
  // or waiting on the socket), with the line it was, empty for part of one. The end of
  // the stream is not counted.
  bool Unasked(std::string& what);

 private:
  bool Write(const std::string& data, bool lineEnd, int64_t deadline, std::string& error);
  bool WaitFor(short events, int64_t deadline);

  int m_fd = -1;
  bool m_blocking = false;  // reads wait in the read, kReadSliceUs at most
  protocol::CLineBuffer m_in;
};
