#include "recorder.h"

#include <cerrno>
#include <cstring>

CRecorder::~CRecorder() {
  Close();
}

bool CRecorder::Open(const std::string& path, std::string& error) {
  m_file = std::fopen(path.c_str(), "a");
  if (!m_file) {
    error = "cannot open the record " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CRecorder::Write(double seconds, int priority, const std::vector<protocol::_Light>& lights,
                      const std::vector<protocol::_Rgb>& colours) {
  if (!m_file)
    return;
  // Names are plain by construction (protocol::ValidName), so they need no escaping.
  std::string line;
  char part[64];
  std::snprintf(part, sizeof part, "{\"t\": %.3f, \"priority\": %d, \"lights\": {", seconds,
                priority);
  line += part;
  for (size_t i = 0; i < lights.size() && i < colours.size(); i++) {
    std::snprintf(part, sizeof part, "%s\"", i ? ", " : "");
    line += part + lights[i].name;
    std::snprintf(part, sizeof part, "\": [%d, %d, %d]", colours[i].r, colours[i].g, colours[i].b);
    line += part;
  }
  line += "}}\n";
  if ((std::fputs(line.c_str(), m_file) < 0 || std::fflush(m_file) != 0) && !m_failed) {
    m_failed = true;
    std::fprintf(stderr, "halovaned: writing the record failed: %s\n", std::strerror(errno));
  }
}

void CRecorder::Close() {
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
}
