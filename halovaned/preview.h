#pragma once

// --preview: the lights drawn round a screen-shaped box in the terminal, in 24-bit
// colour, redrawn in place at most 25 times a second. On anything but a terminal it
// draws nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol.h"

class CPreview {
 public:
  static constexpr int kWidth = 72;   // columns, the screen box 64 of them
  static constexpr int kHeight = 22;  // rows, the screen box 18 of them

  CPreview(const std::vector<protocol::_Light>& lights, bool terminal, const std::string& address);
  ~CPreview();

  void Show(const std::vector<protocol::_Rgb>& colours, int priority);
  void SetClients(int clients);
  // Draws when something changed and the last drawing is old enough; the time of the
  // next drawing due, or -1 for none.
  int64_t Flush(int64_t nowUs);
  bool Active() const { return m_terminal; }

  // The light drawn at each cell of the canvas, -1 for none (public for tests).
  const std::vector<int>& Owners() const { return m_owner; }

 private:
  void Draw();

  std::vector<protocol::_Light> m_lights;
  bool m_terminal;
  std::string m_address;
  std::vector<int> m_owner;
  std::vector<protocol::_Rgb> m_colours;
  int m_priority = -1;
  int m_clients = 0;
  long m_frames = 0;
  bool m_dirty = true;
  bool m_started = false;
  int64_t m_lastDrawUs = 0;
};
