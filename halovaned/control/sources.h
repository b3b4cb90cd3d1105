#pragma once

// The sources the server holds itself: a colour or a running effect at a priority, one
// per priority, each with an optional time limit after which it ends by itself.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects.h"
#include "protocol.h"

struct _HeldSource {
  std::string kind;  // "colour" or "effect"
  int priority = 64;
  uint64_t born = 0;  // order of arrival, shared with the clients: the older wins a tie
  int64_t startUs = 0;
  int64_t endUs = 0;   // 0: no time limit
  protocol::_Rgb rgb;  // colour
  std::string effect;  // effect: its name and the parameters given
  std::vector<std::pair<std::string, std::string>> params;
  std::shared_ptr<CEffect> render;

  // Its colours at `nowUs` into `out`, which has one entry per light.
  void Render(int64_t nowUs, std::vector<protocol::_Rgb>& out) const;
};

class CHeldSources {
 public:
  // Takes the place of any source at the same priority.
  void Hold(_HeldSource source);
  // The source at `priority`, or every one for -1; false when there was none.
  bool Clear(int priority);
  // Ends those whose time is up; true when one did.
  bool Expire(int64_t nowUs);
  // The lowest priority number, null for none.
  const _HeldSource* Best() const;
  // The effects made again for other lights; a source whose effect can't be made for
  // them is dropped.
  void Remake(const std::vector<protocol::_Light>& lights);
  const std::vector<_HeldSource>& All() const { return m_sources; }
  bool Empty() const { return m_sources.empty(); }

 private:
  std::vector<_HeldSource> m_sources;  // in order of priority
};
