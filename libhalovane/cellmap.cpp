#include "cellmap.h"

#include <algorithm>
#include <cstdint>

namespace {

// The cells along one axis whose centres lie in [from, to) (millionths of `cells`);
// a region too thin to hold a centre takes the cell its own centre lies in.
void Cover(int cells, int from, int to, int& first, int& last) {
  const int64_t scale = protocol::kScale;
  first = -1;
  last = -1;
  for (int i = 0; i < cells; i++) {
    const int64_t centre = (2 * static_cast<int64_t>(i) + 1) * scale;  // in 1/(2*cells)
    if (centre >= 2 * cells * static_cast<int64_t>(from) &&
        centre < 2 * cells * static_cast<int64_t>(to)) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  if (first < 0) {
    int64_t i = (static_cast<int64_t>(from) + to) * cells / (2 * scale);
    first = last = static_cast<int>(i >= cells ? cells - 1 : i);
  }
}

// The cell next to a bar mixes bar and picture (a scaled picture's soft edge, chroma a
// client takes from a row of the bar), so each bar takes one cell more while the picture
// between the two keeps at least one.
void StepInward(int side, int& a, int& b) {
  const int a2 = a > 0 ? a + 1 : a, b2 = b > 0 ? b + 1 : b;
  if (side - a2 - b2 >= 1) {
    a = a2;
    b = b2;
  }
}

}  // namespace

void CCellMap::Build(int width, int height, const std::vector<protocol::_Light>& lights,
                     const _Border& bars) {
  m_width = width;
  m_spans.clear();
  m_lightSpan.clear();
  _Border border = bars;
  StepInward(width, border.left, border.right);
  StepInward(height, border.top, border.bottom);
  const int innerWidth = width - border.left - border.right;
  const int innerHeight = height - border.top - border.bottom;
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxCells ||
      (border.left | border.right | border.top | border.bottom) < 0 || innerWidth < 1 ||
      innerHeight < 1)
    return;
  // The spans met so far, in a table of their own that keeps its storage from build to
  // build: a map built again as black bars come and go allocates nothing.
  size_t slots = 1;
  while (slots < 2 * lights.size())
    slots *= 2;
  m_slots.assign(slots, -1);
  for (const protocol::_Light& light : lights) {
    _Span s;
    Cover(innerWidth, light.region.left, light.region.right, s.x0, s.x1);
    Cover(innerHeight, light.region.top, light.region.bottom, s.y0, s.y1);
    s.x0 += border.left;
    s.x1 += border.left;
    s.y0 += border.top;
    s.y1 += border.top;
    size_t slot =
        (static_cast<uint32_t>(s.x0) * 2654435761u ^ static_cast<uint32_t>(s.x1) * 40503u ^
         static_cast<uint32_t>(s.y0) * 2246822519u ^ static_cast<uint32_t>(s.y1)) &
        (slots - 1);
    for (; m_slots[slot] >= 0; slot = (slot + 1) & (slots - 1)) {
      const _Span& o = m_spans[static_cast<size_t>(m_slots[slot])];
      if (o.x0 == s.x0 && o.x1 == s.x1 && o.y0 == s.y0 && o.y1 == s.y1)
        break;
    }
    if (m_slots[slot] < 0) {
      m_slots[slot] = static_cast<int32_t>(m_spans.size());
      m_spans.push_back(s);
    }
    m_lightSpan.push_back(static_cast<uint32_t>(m_slots[slot]));
  }
  m_spanMeans.resize(m_spans.size());
}

void CCellMap::Means(const std::vector<protocol::_Rgb>& cells,
                     std::vector<protocol::_Rgb>& means) const {
  // A light covers at most a scan range of 2^20 cells of 255 each: the sums and the
  // rounding fit in 32 bits, and a 32-bit division is one instruction on every target.
  static_assert(255ull * (1u << 20) + (1u << 19) < (1ull << 32), "sums fit in 32 bits");
  // Without a span shared, span k is light k's: its mean goes straight where it belongs.
  const bool shared = m_spans.size() < m_lightSpan.size();
  std::vector<protocol::_Rgb>& out = shared || means.size() < m_spans.size() ? m_spanMeans : means;
  for (size_t k = 0; k < m_spans.size(); k++) {
    const _Span& s = m_spans[k];
    uint32_t r = 0, g = 0, b = 0;
    const size_t columns = static_cast<size_t>(s.x1 - s.x0 + 1);
    const protocol::_Rgb* row = cells.data() + static_cast<size_t>(s.y0) * m_width + s.x0;
    for (int y = s.y0; y <= s.y1; y++, row += m_width) {
      for (const protocol::_Rgb *c = row, *end = row + columns; c != end; c++) {
        r += c->r;
        g += c->g;
        b += c->b;
      }
    }
    const uint32_t n = static_cast<uint32_t>(columns) * static_cast<uint32_t>(s.y1 - s.y0 + 1);
    protocol::_Rgb& mean = out[k];
    mean.r = static_cast<uint8_t>((r + n / 2) / n);
    mean.g = static_cast<uint8_t>((g + n / 2) / n);
    mean.b = static_cast<uint8_t>((b + n / 2) / n);
  }
  const size_t lights = std::min(means.size(), m_lightSpan.size());
  if (&out == &m_spanMeans)
    for (size_t l = 0; l < lights; l++)
      means[l] = m_spanMeans[m_lightSpan[l]];
  for (size_t l = lights; l < means.size(); l++)
    means[l] = protocol::_Rgb();
}
