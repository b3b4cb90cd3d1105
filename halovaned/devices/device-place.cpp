// Where a device's LEDs go, worked out once at start-up: its runs of lights and the
// pieces each packet goes out in.
#include <algorithm>

#include "device.h"

size_t CDevice::Place(uint8_t* packet, size_t header, size_t leds) {
  // Runs this long and longer go out from the frame; shorter ones are laid, since a piece
  // of a packet costs its send more than a few LEDs' copy.
  const size_t kDirectLeds = 16;
  const size_t channels = static_cast<size_t>(m_config.channels);
  const bool asIs = channels == 3 && m_at[0] == 0 && m_at[1] == 1 && m_at[2] == 2;
  if (m_packetStarts.empty())
    m_packetStarts.push_back(0);
  m_parts.push_back({packet, header});
  bool lastInPacket = true;  // the last part is of the packet's own bytes
  const std::vector<int>& lights = m_config.leds;
  const size_t end = std::min(lights.size(), m_placed + leds);
  for (size_t i = m_placed; i < end;) {
    _Run run = {packet + header + (i - m_placed) * channels, static_cast<size_t>(lights[i]), 0, 1,
                -1};
    if (i + 1 < end) {
      run.step = static_cast<long>(lights[i + 1]) - lights[i];
      while (i + run.count < end && lights[i + run.count] - lights[i + run.count - 1] == run.step)
        run.count++;
    }
    const size_t bytes = run.count * channels;
    if (asIs && run.step == 1 && run.count >= kDirectLeds) {
      run.part = static_cast<int>(m_parts.size());
      m_parts.push_back({run.at, bytes});
      lastInPacket = false;
    } else if (lastInPacket) {
      m_parts.back().iov_len += bytes;  // right after the part before in the packet
    } else {
      m_parts.push_back({run.at, bytes});
      lastInPacket = true;
    }
    m_runs.push_back(run);
    i += run.count;
  }
  m_placed = end;
  m_packetStarts.push_back(m_parts.size());
  return m_packetStarts.size() - 2;
}
