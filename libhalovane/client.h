#pragma once

// Everything one handle of the library holds: the link to the server, the lights it
// reported, their options, the cells of the current frame, and the way back after the
// link broke.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "blackborder.h"
#include "cellmap.h"
#include "history.h"
#include "link.h"
#include "options.h"
#include "protocol.h"

class CClient {
 public:
  static constexpr int kDefaultPriority = 128;
  static constexpr int64_t kReplyTimeoutUs = 3000000;
  static constexpr int64_t kRetryUs = 1000000;
  static constexpr int kMaxScanSide = 4096;
  static constexpr int kMaxScanCells = CCellMap::kMaxCells;

  int Connect(const char* address, int port, int timeoutUs);
  int SetPriority(int priority);
  const char* Error() const { return m_error.c_str(); }
  int LightCount() const { return static_cast<int>(m_lights.size()); }
  const char* LightName(int light) const;
  int SetOption(int light, const char* setting);
  const char* GetOption(int light, const char* name);
  int SetScanRange(int width, int height);
  void AddPixel(const int* rgb);
  // Called once per cell and frame, so it does no more than it must: one test of
  // everything that can be wrong, and a clamp only for a colour outside 0..255.
  void AddPixelXY(int x, int y, const int* rgb) {
    const bool inside = (static_cast<unsigned int>(x) < static_cast<unsigned int>(m_width)) &
                        (static_cast<unsigned int>(y) < static_cast<unsigned int>(m_height)) &
                        (rgb != nullptr);
    if (!inside)
      return;
    protocol::_Rgb& cell =
        m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    if (static_cast<unsigned int>(r | g | b) > 255) {
      cell = {ToByte(r), ToByte(g), ToByte(b)};
      return;
    }
    cell = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  }
  int Send(int sync, int* outputUsed);
  int Ping();

 private:
  bool Open(int64_t timeoutUs);
  bool Handshake(int64_t deadline);
  // Sends one request and reads its one reply; on "OK" `reply` holds what followed it.
  // A light list that comes before the reply is taken on the way. `bytes` goes out as it
  // is, without a line end; `looked` says TakeUnasked ran just before.
  bool Request(const std::string& line, std::string& reply, bool bytes = false,
               bool looked = false);
  // Takes what the server sent unasked since the last reply: a new light list is taken,
  // anything else is a protocol error that drops the link (false).
  bool TakeUnasked();
  // The lights after their "LIGHTS N" line, read within the deadline; false with m_error.
  bool ReadLights(const std::string& countLine, int64_t deadline,
                  std::vector<protocol::_Light>& lights);
  static bool IsLightList(const std::string& line) { return line.compare(0, 7, "LIGHTS ") == 0; }
  // True with the link up, reconnecting first when it broke and a second has passed.
  bool Usable();
  void Drop(const std::string& reason);
  void AdoptLights(const std::vector<protocol::_Light>& lights);
  int SetBorderOption(int light, const std::string& name, const std::string& value);
  // After any change of options: whether all are at their defaults, and which lights
  // share which delay.
  void OptionsChanged();
  // The colours of the lights for this send, into m_colours.
  void Compose();
  void Shade();
  void Delay();
  static uint8_t ToByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
  static uint8_t RoundByte(double v);
  std::string Where() const;

  std::string m_error;
  std::string m_host;
  int m_port = 0;
  int64_t m_timeoutUs = 0;
  bool m_wanted = false;  // a connect succeeded: keep the link up from now on
  int64_t m_lastAttemptUs = 0;
  std::string m_breakReason;
  CLink m_link;
  int m_priority = kDefaultPriority;

  std::vector<protocol::_Light> m_lights;
  _Options m_allOptions;
  std::vector<_Options> m_options;
  // Options of lights the current server lacks, by name, for a server that has them;
  // only those that differ from the options for all lights.
  std::map<std::string, _Options> m_away;
  CBlackBorder m_border;
  std::vector<std::array<double, 3>> m_smoothed;
  std::vector<bool> m_smoothedValid;
  // Sends with every option at its default left m_smoothed behind: it is m_shown.
  bool m_smoothedBehind = false;
  std::vector<protocol::_Rgb> m_shown;
  bool m_plain = true;  // every light at the default options: its colour is its mean
  // The lights with a delay, grouped by it.
  struct _DelayGroup {
    int delayMs;
    std::vector<size_t> lights;
  };
  std::vector<_DelayGroup> m_delays;
  int m_maxDelayMs = 0;

  int m_width = 0;
  int m_height = 0;
  std::vector<protocol::_Rgb> m_cells;
  size_t m_cursor = 0;
  CCellMap m_map;
  CHistory m_history;
  std::string m_text;
  // Kept from send to send, so that a send allocates nothing.
  std::vector<protocol::_Rgb> m_means;
  std::vector<protocol::_Rgb> m_colours;
  std::string m_line;
  std::string m_reply;
  // The server's line as read, kept: the receiver's strings share and copy on write, so
  // a fresh one would be allocated on every request.
  std::string m_answer;
};
