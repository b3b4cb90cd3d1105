/*
 * Keeps the held sources sorted by priority number with at most one at each, so the best is simply
 * the front. Hold clears the old source before it inserts, and erasing keeps the order of the
 * rest. Rendering runs an effect on its own clock or fills every light with one colour.
 */
#include "sources.h"

#include <algorithm>

void _HeldSource::Render(int64_t nowUs, std::vector<protocol::_Rgb>& out) const {
  if (render) {
    render->Render(nowUs - startUs, out);
    return;
  }
  std::fill(out.begin(), out.end(), rgb);
}

void CHeldSources::Hold(_HeldSource source) {
  Clear(source.priority);
  // Goes in before the first larger number: 50 lands between 10 and 64.
  const auto at = std::find_if(m_sources.begin(), m_sources.end(),
                               [&](const _HeldSource& s) { return s.priority > source.priority; });
  m_sources.insert(at, std::move(source));
}

bool CHeldSources::Clear(int priority) {
  const size_t before = m_sources.size();
  m_sources.erase(
      std::remove_if(m_sources.begin(), m_sources.end(),
                     [&](const _HeldSource& s) { return priority < 0 || s.priority == priority; }),
      m_sources.end());
  return m_sources.size() != before;
}

bool CHeldSources::Expire(int64_t nowUs) {
  const size_t before = m_sources.size();
  m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(),
                                 [&](const _HeldSource& s) { return s.endUs && nowUs >= s.endUs; }),
                  m_sources.end());
  return m_sources.size() != before;
}

const _HeldSource* CHeldSources::Best() const {
  return m_sources.empty() ? nullptr : &m_sources.front();
}

void CHeldSources::Remake(const std::vector<protocol::_Light>& lights) {
  for (auto it = m_sources.begin(); it != m_sources.end();) {
    if (it->kind == "effect") {
      std::string error;
      // Only the effect is built anew; startUs stays, so its clock runs on.
      it->render = MakeEffect(it->effect, it->params, lights, error);
      if (!it->render) {
        it = m_sources.erase(it);
        continue;
      }
    }
    ++it;
  }
}
