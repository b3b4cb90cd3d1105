#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

void CRecorder::Write(double seconds, int priority, const std::vector<protocol::_Light>& lights,
                      const std::vector<protocol::_Rgb>& colours) {
  if (m_fd < 0)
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
  std::string problem;
  if (!AppendWhole(m_fd, line, problem) && !m_failed) {
    m_failed = true;
    Log("writing the record failed: " + problem);
  }
}

void CRecorder::Close() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}
