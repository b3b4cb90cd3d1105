#include "preview.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "log.h"

namespace {

const int kMarginX = 4;
const int kMarginY = 2;
const int64_t kDrawIntervalUs = 40000;

// Where a light sits on the edge of the picture: its region's centre pushed out to
// the nearest edge, in the picture's own proportions (16 by 9).
void Anchor(const protocol::_Region& r, double& x, double& y) {
  x = (r.left + r.right) / 2.0 / protocol::kScale;
  y = (r.top + r.bottom) / 2.0 / protocol::kScale;
  const double left = x * 16, right = (1 - x) * 16, top = y * 9, bottom = (1 - y) * 9;
  if (left <= right && left <= top && left <= bottom)
    x = 0;
  else if (right <= top && right <= bottom)
    x = 1;
  else if (top <= bottom)
    y = 0;
  else
    y = 1;
}

}  // namespace

CPreview::CPreview(const std::vector<protocol::_Light>& lights, bool terminal,
                   const std::string& address)
    : m_terminal(terminal), m_address(address) {
  SetLights(lights);
  std::string error;
  if (m_terminal && !m_tty.Open(STDOUT_FILENO, error)) {
    Log("no preview: " + error);
    m_terminal = false;
  }
  Layout();
}

void CPreview::SetLights(const std::vector<protocol::_Light>& lights) {
  m_lights = lights;
  m_colours.assign(lights.size(), protocol::_Rgb());
  m_anchorX.resize(lights.size());
  m_anchorY.resize(lights.size());
  for (size_t i = 0; i < lights.size(); i++)
    Anchor(lights[i].region, m_anchorX[i], m_anchorY[i]);
  Layout();
  m_dirty = true;
  m_clear = true;
}

CPreview::~CPreview() {
  if (m_terminal && m_started) {
    m_tty.Finish(200);
    m_tty.Write("\x1b[0m\x1b[?25h\n");
    m_tty.Finish(200);
  }
}

void CPreview::Fit(int columns, int rows) {
  if (columns == m_columns && rows == m_rows)
    return;
  m_columns = columns;
  m_rows = rows;
  m_tooSmall = columns < kMinWidth || rows - 1 < kMinHeight;
  m_width = std::min(columns, kWidth);
  m_height = std::min(rows - 1, kHeight);
  if (!m_tooSmall)
    Layout();
  m_dirty = true;
  m_clear = true;
}

void CPreview::Layout() {
  const int innerW = m_width - 2 * kMarginX, innerH = m_height - 2 * kMarginY;
  m_owner.assign(static_cast<size_t>(m_width) * m_height, -1);
  for (int row = 0; row < m_height; row++) {
    for (int col = 0; col < m_width; col++) {
      const bool inside = col >= kMarginX && col < m_width - kMarginX && row >= kMarginY &&
                          row < m_height - kMarginY;
      if (inside)
        continue;
      double x = (col - kMarginX + 0.5) / innerW, y = (row - kMarginY + 0.5) / innerH;
      x = x < 0 ? 0 : (x > 1 ? 1 : x);
      y = y < 0 ? 0 : (y > 1 ? 1 : y);
      double best = 1e9;
      for (size_t i = 0; i < m_lights.size(); i++) {
        const double dx = (x - m_anchorX[i]) * 16, dy = (y - m_anchorY[i]) * 9;
        const double d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          m_owner[static_cast<size_t>(row) * m_width + col] = static_cast<int>(i);
        }
      }
    }
  }
}

void CPreview::Show(_Colours colours, int priority) {
  // Kept: the terminal is drawn at the preview's own pace.
  m_colours.assign(colours.begin(), colours.end());
  m_colours.resize(m_lights.size());
  m_priority = priority;
  m_frames++;
  m_dirty = true;
}

void CPreview::SetClients(int clients) {
  if (clients != m_clients)
    m_dirty = true;
  m_clients = clients;
}

int CPreview::WaitFd() const {
  return m_terminal && m_tty.Busy() ? m_tty.Fd() : -1;
}

int64_t CPreview::Flush(int64_t nowUs) {
  if (!m_terminal)
    return -1;
  // Until the terminal has taken the last drawing, the frames since are skipped.
  if (m_tty.Busy() && !m_tty.Drain())
    return -1;
  if (m_tty.Broken()) {
    Log("the preview's terminal is gone, no more preview");
    m_terminal = false;
    return -1;
  }
  if (m_lastSizeUs < 0 || nowUs - m_lastSizeUs >= kDrawIntervalUs) {
    int columns = kWidth, rows = kHeight + 1;
    m_tty.Size(columns, rows);  // one that does not tell is taken to be large enough
    Fit(columns, rows);
    m_lastSizeUs = nowUs;
  }
  if (!m_dirty)
    return -1;
  if (m_started && nowUs - m_lastDrawUs < kDrawIntervalUs)
    return m_lastDrawUs + kDrawIntervalUs;
  Draw();
  m_lastDrawUs = nowUs;
  m_dirty = false;
  return -1;
}

void CPreview::Draw() {
  std::string text;
  if (!m_started) {
    text += "\x1b[?25l";
    m_started = true;
  }
  const bool clear = m_clear;
  if (clear)
    text += "\x1b[0m\x1b[H\x1b[2J";
  m_clear = false;
  if (m_tooSmall) {
    // Said once for each size: nothing else is drawn while the terminal stays small.
    if (clear)
      text += "halovaned: the terminal is too small for the preview, it needs " +
              std::to_string(kMinWidth) + "x" + std::to_string(kMinHeight + 1);
    m_tty.Write(text);
    return;
  }
  text += "\x1b[H\x1b[38;2;210;210;210m";
  char escape[40];
  const protocol::_Rgb screen = {24, 24, 24};
  std::vector<std::string> caption = {
      "halovaned",
      m_priority < 0
          ? std::string("waiting for a client")
          : "priority " + std::to_string(m_priority) + ", frame " + std::to_string(m_frames),
      std::to_string(m_clients) + (m_clients == 1 ? " client" : " clients") + ", " +
          std::to_string(m_lights.size()) + " lights"};
  const int captionRow = m_height / 2 - 1;
  for (int row = 0; row < m_height; row++) {
    int current = -2;
    std::string label;
    if (row >= captionRow && row < captionRow + static_cast<int>(caption.size()))
      label = caption[static_cast<size_t>(row - captionRow)];
    const int labelStart = (m_width - static_cast<int>(label.size())) / 2;
    for (int col = 0; col < m_width; col++) {
      const int owner = m_owner[static_cast<size_t>(row) * m_width + col];
      const protocol::_Rgb c = owner >= 0 ? m_colours[static_cast<size_t>(owner)] : screen;
      const int key = owner >= 0 ? owner : -1;
      if (key != current) {
        std::snprintf(escape, sizeof escape, "\x1b[48;2;%d;%d;%dm", c.r, c.g, c.b);
        text += escape;
        current = key;
      }
      const int i = col - labelStart;
      if (owner < 0 && i >= 0 && i < static_cast<int>(label.size()))
        text += label[static_cast<size_t>(i)];
      else
        text += ' ';
    }
    text += "\x1b[0m\x1b[K\n";
  }
  // No newline after the last line: a drawing as high as the terminal must not scroll it.
  text += ("listening on " + m_address).substr(0, static_cast<size_t>(m_width)) + "\x1b[K";
  m_tty.Write(text);
}
