#pragma once

// --record: one JSON object per output frame, appended and flushed line by line.

#include <cstdio>
#include <string>
#include <vector>

#include "protocol.h"

class CRecorder {
 public:
  ~CRecorder();
  bool Open(const std::string& path, std::string& error);
  void Write(double seconds, int priority, const std::vector<protocol::_Light>& lights,
             const std::vector<protocol::_Rgb>& colours);
  void Close();

 private:
  FILE* m_file = nullptr;
  bool m_failed = false;
};
