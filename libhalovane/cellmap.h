#pragma once

// Which cells of the scan range each light covers, worked out once per scan range,
// light list and black border, and the mean colour of those cells.

#include <cstdint>
#include <vector>

#include "blackborder.h"
#include "protocol.h"

class CCellMap {
 public:
  // The most cells a scan range may have: what keeps the sums of a mean in 32 bits.
  static constexpr int kMaxCells = 1 << 20;

  // No light covers anything of a scan range with more than kMaxCells cells. The
  // lights' regions are fractions of the picture inside `bars`, one cell in from each bar.
  void Build(int width, int height, const std::vector<protocol::_Light>& lights,
             const _Border& bars = _Border());
  // The mean of each light's cells, rounded to nearest; `cells` is row by row.
  void Means(const std::vector<protocol::_Rgb>& cells, std::vector<protocol::_Rgb>& means) const;

 private:
  struct _Span {
    int x0, x1, y0, y1;  // inclusive
  };
  int m_width = 0;
  // Each span once: many lights on a coarse grid cover the same cells, and their mean is
  // worked out once for all of them.
  std::vector<_Span> m_spans;
  std::vector<uint32_t> m_lightSpan;  // the span of each light
  std::vector<int32_t> m_slots;       // spans by a hash of their edges, -1 for none
  mutable std::vector<protocol::_Rgb> m_spanMeans;
};
