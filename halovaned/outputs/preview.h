#pragma once

// --preview: the lights drawn round a screen-shaped box in the terminal, in 24-bit
// colour, redrawn in place at most 25 times a second. The drawing fits the terminal
// (72 by 22 at most, 40 by 12 at least, a line below for the address) and follows it
// when it is resized; a smaller terminal is told so. A terminal that takes nothing
// holds up nothing: frames are skipped until it takes the rest of the last drawing. On
// anything but a terminal it draws nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "colours.h"
#include "terminal.h"

class CPreview {
 public:
  static constexpr int kWidth = 72;   // columns at most, the screen box 64 of them
  static constexpr int kHeight = 22;  // rows at most, the screen box 18 of them
  static constexpr int kMinWidth = 40;
  static constexpr int kMinHeight = 12;

  CPreview(const std::vector<protocol::_Light>& lights, bool terminal, const std::string& address);
  ~CPreview();

  void Show(_Colours colours, int priority);
  void SetClients(int clients);
  // Other lights after a reload: drawn anew.
  void SetLights(const std::vector<protocol::_Light>& lights);
  // Draws when something changed and the last drawing is old enough; the time of the
  // next drawing due, or -1 for none.
  int64_t Flush(int64_t nowUs);
  // The descriptor to wait on for room in the terminal, -1 while nothing waits for it.
  int WaitFd() const;
  bool Active() const { return m_terminal; }

  // The light drawn at each cell of the canvas, -1 for none (public for tests).
  const std::vector<int>& Owners() const { return m_owner; }

 private:
  void Fit(int columns, int rows);
  void Layout();
  void Draw();

  std::vector<protocol::_Light> m_lights;
  bool m_terminal;
  CTerminal m_tty;
  std::string m_address;
  int m_width = kWidth;
  int m_height = kHeight;
  bool m_tooSmall = false;
  int m_columns = 0;  // the terminal's size last seen, 0 before the first look
  int m_rows = 0;
  std::vector<double> m_anchorX, m_anchorY;
  std::vector<int> m_owner;
  std::vector<protocol::_Rgb> m_colours;
  int m_priority = -1;
  int m_clients = 0;
  long m_frames = 0;
  bool m_dirty = true;
  bool m_clear = true;  // the next drawing starts on a cleared screen
  bool m_started = false;
  int64_t m_lastDrawUs = 0;
  int64_t m_lastSizeUs = -1;
};
