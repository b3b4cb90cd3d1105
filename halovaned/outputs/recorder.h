#pragma once

// --record: one JSON object per output frame, appended line by line, each line whole
// or not at all.

#include <string>
#include <vector>

#include "colours.h"

class CRecorder {
 public:
  ~CRecorder();
  bool Open(const std::string& path, std::string& error);
  void Write(double seconds, int priority, const std::vector<protocol::_Light>& lights,
             _Colours colours);
  void Close();

 private:
  int m_fd = -1;
  bool m_failed = false;
  std::string m_line;
};
