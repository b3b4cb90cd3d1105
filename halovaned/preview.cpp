#include "preview.h"

#include <cstdio>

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

void Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

CPreview::CPreview(const std::vector<protocol::_Light>& lights, bool terminal,
                   const std::string& address)
    : m_lights(lights), m_terminal(terminal), m_address(address) {
  m_colours.resize(lights.size());
  std::vector<double> ax(lights.size()), ay(lights.size());
  for (size_t i = 0; i < lights.size(); i++)
    Anchor(lights[i].region, ax[i], ay[i]);
  const int innerW = kWidth - 2 * kMarginX, innerH = kHeight - 2 * kMarginY;
  m_owner.assign(kWidth * kHeight, -1);
  for (int row = 0; row < kHeight; row++) {
    for (int col = 0; col < kWidth; col++) {
      const bool inside =
          col >= kMarginX && col < kWidth - kMarginX && row >= kMarginY && row < kHeight - kMarginY;
      if (inside)
        continue;
      double x = (col - kMarginX + 0.5) / innerW, y = (row - kMarginY + 0.5) / innerH;
      x = x < 0 ? 0 : (x > 1 ? 1 : x);
      y = y < 0 ? 0 : (y > 1 ? 1 : y);
      double best = 1e9;
      for (size_t i = 0; i < lights.size(); i++) {
        const double dx = (x - ax[i]) * 16, dy = (y - ay[i]) * 9;
        const double d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          m_owner[row * kWidth + col] = static_cast<int>(i);
        }
      }
    }
  }
}

CPreview::~CPreview() {
  if (m_terminal && m_started) {
    Out("\x1b[0m\x1b[?25h\n");
    std::fflush(stdout);
  }
}

void CPreview::Show(const std::vector<protocol::_Rgb>& colours, int priority) {
  m_colours = colours;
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

int64_t CPreview::Flush(int64_t nowUs) {
  if (!m_terminal || !m_dirty)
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
    text += "\x1b[2J\x1b[?25l";
    m_started = true;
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
  const int captionRow = kHeight / 2 - 1;
  for (int row = 0; row < kHeight; row++) {
    int current = -2;
    std::string label;
    if (row >= captionRow && row < captionRow + static_cast<int>(caption.size()))
      label = caption[static_cast<size_t>(row - captionRow)];
    const int labelStart = (kWidth - static_cast<int>(label.size())) / 2;
    for (int col = 0; col < kWidth; col++) {
      const int owner = m_owner[row * kWidth + col];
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
  text += "listening on " + m_address + "\x1b[K\n";
  Out(text);
  std::fflush(stdout);
}
