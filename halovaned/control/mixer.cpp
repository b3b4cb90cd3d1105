#include "mixer.h"

#include <algorithm>

#include "command.h"
#include "log.h"
#include "test-patterns.h"

namespace {

std::string SecondsText(int64_t us) {
  const int64_t tenths = us / 100000;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

CMixer::CMixer(const _MixerConfig& config, int64_t nowUs) : m_config(config) {
  m_lastDrivenUs = nowUs;
  m_work.resize(config.lights.size());
  m_shown = m_sent = m_work;
  MakeFallback();
}

void CMixer::Reconfigure(const _MixerConfig& config, int64_t nowUs) {
  const bool lightsChanged = config.lights.size() != m_config.lights.size();
  m_config = config;
  if (lightsChanged) {
    m_work.assign(config.lights.size(), protocol::_Rgb());
    m_out.clear();
    m_shown = m_sent = m_work;
    m_fade.Start(m_shown, nowUs, 0);
  }
  m_held.Remake(config.lights);
  if (m_test.render) {
    std::string error;
    m_test.render = MakeTestPattern(m_test.kind, m_test.effect, config.lights, error);
  }
  MakeFallback();
  m_changes++;
}

void CMixer::MakeFallback() {
  m_fallbackEffect.reset();
  const std::string& show = m_config.fallback.show;
  if (show.compare(0, 7, "colour:") == 0) {
    ParseHexColour(show.substr(7), m_fallbackRgb);
  } else if (show.compare(0, 7, "effect:") == 0) {
    std::string error;
    m_fallbackEffect = MakeEffect(show.substr(7), {}, m_config.lights, error);
  }
}

void CMixer::SetPower(bool on, int64_t nowUs) {
  m_power = on;
  m_level.Set(TargetLevel(), nowUs, LevelFadeUs());
  m_changes++;
}

void CMixer::SetBrightness(int percent, int64_t nowUs) {
  m_brightness = std::max(0, std::min(100, percent));
  m_level.Set(TargetLevel(), nowUs, LevelFadeUs());
  m_changes++;
}

_HeldSource CMixer::NewHeld(const char* kind, int priority, double seconds, int64_t nowUs) {
  _HeldSource s;
  s.kind = kind;
  s.priority = priority;
  s.born = NextBorn();
  s.startUs = nowUs;
  s.endUs = seconds > 0 ? nowUs + static_cast<int64_t>(seconds * 1e6) : 0;
  return s;
}

void CMixer::HoldColour(int priority, double seconds, const protocol::_Rgb& rgb, int64_t nowUs) {
  _HeldSource s = NewHeld("colour", priority, seconds, nowUs);
  s.rgb = rgb;
  m_held.Hold(std::move(s));
  m_changes++;
}

bool CMixer::HoldEffect(int priority, double seconds, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& params,
                        int64_t nowUs, std::string& error) {
  std::unique_ptr<CEffect> render = MakeEffect(name, params, m_config.lights, error);
  if (!render)
    return false;
  _HeldSource s = NewHeld("effect", priority, seconds, nowUs);
  s.effect = name;
  // The keys given, in the effect's own words: a colour named "red" is kept as ff0000.
  s.params = params;
  for (auto& given : s.params)
    for (const auto& inForce : render->Params())
      if (inForce.first == given.first)
        given.second = inForce.second;
  s.render = std::move(render);
  m_held.Hold(std::move(s));
  m_changes++;
  return true;
}

bool CMixer::Clear(int priority, int64_t nowUs) {
  (void)nowUs;
  const bool cleared = m_held.Clear(priority);
  if (cleared)
    m_changes++;
  return cleared;
}

bool CMixer::ShowTest(const std::string& kind, const std::string& name, double seconds,
                      int64_t nowUs, std::string& error) {
  m_changes++;
  if (seconds <= 0 || (kind == "pattern" && name == "off")) {
    m_test.render.reset();
    return true;
  }
  std::unique_ptr<CEffect> render = MakeTestPattern(kind, name, m_config.lights, error);
  if (!render)
    return false;
  m_test = NewHeld(kind == "locate" ? "locate" : "pattern", 0, seconds, nowUs);
  m_test.effect = name;
  m_test.render = std::move(render);
  return true;
}

void CMixer::ClientFrame(_Colours colours, int64_t nowUs) {
  if (!IsDark(colours))
    m_lastDrivenUs = nowUs;
}

void CMixer::WatchFallback(int64_t nowUs) {
  if (!m_held.Empty() || m_test.render)
    m_lastDrivenUs = nowUs;  // a colour or an effect someone set is never replaced
  const bool showing = nowUs - m_lastDrivenUs >= m_config.fallback.afterUs;
  if (showing == m_fallbackShowing)
    return;
  m_fallbackShowing = showing;
  m_changes++;
  if (showing) {
    m_fallbackStartUs = nowUs;
    Log("fallback: nothing has driven the lights for " + SecondsText(m_config.fallback.afterUs) +
        " s, showing " + m_config.fallback.show);
  } else {
    Log("fallback: a source drives the lights again");
  }
}

CMixer::_Winner CMixer::Choose(const _ClientOffer* client, int64_t nowUs) {
  if (m_held.Expire(nowUs))
    m_changes++;
  if (m_test.render && nowUs >= m_test.endUs) {
    m_test.render.reset();
    m_changes++;
  }
  WatchFallback(nowUs);
  return Peek(client, nowUs);
}

const _HeldSource* CMixer::BestHeld(int64_t nowUs) const {
  for (const _HeldSource& h : m_held.All())
    if (!h.endUs || nowUs < h.endUs)
      return &h;
  return nullptr;
}

CMixer::_Winner CMixer::Peek(const _ClientOffer* client, int64_t nowUs) const {
  _Winner w;
  if (m_test.render && nowUs < m_test.endUs) {
    w.kind = EKind::kTest;
    w.born = m_test.born;
    return w;
  }
  const _HeldSource* held = BestHeld(nowUs);
  if (m_fallbackShowing && !held) {
    w.kind = EKind::kFallback;
    w.priority = 256;
    return w;
  }
  if (client && (!held || client->priority < held->priority ||
                 (client->priority == held->priority && client->born < held->born))) {
    w.kind = EKind::kClient;
    w.born = client->born;
    w.priority = client->priority;
  } else if (held) {
    w.kind = EKind::kHeld;
    w.born = held->born;
    w.priority = held->priority;
  }
  return w;
}

bool CMixer::ClientWins(const _ClientOffer* client, int64_t nowUs) {
  const _Winner w = Choose(client, nowUs);
  return client && w.kind == EKind::kClient && w.born == client->born;
}

bool CMixer::Mix(const _ClientOffer* client, int64_t nowUs, bool tick, _Mixed& out) {
  const _Winner w = Choose(client, nowUs);
  const int64_t commandFadeUs = m_commandFadeUs;
  m_commandFadeUs = -1;
  if (w != m_winner) {
    const int64_t fadeUs = commandFadeUs >= 0 ? commandFadeUs
                           : (w.kind == EKind::kFallback || m_winner.kind == EKind::kFallback) &&
                                   m_config.fallback.fadeUs >= 0
                               ? m_config.fallback.fadeUs
                               : m_config.fadeUs;
    // From nothing the new source cuts in, as a first client always has; a held
    // source that ends with nothing after it fades to black.
    const bool fromShown = m_sentLast && m_winner.kind != EKind::kNone;
    const bool toBlack = w.kind == EKind::kNone && m_winner.kind != EKind::kClient;
    const bool fade = (fromShown && w.kind != EKind::kNone) || (toBlack && m_sentLast);
    m_fade.Start(m_shown, nowUs, fade ? fadeUs : 0);
    // Towards black the ticks go on until the fade is done, and one black frame more.
    m_toBlack =
        fade && (w.kind == EKind::kNone || (w.kind == EKind::kFallback && !m_fallbackEffect &&
                                            m_config.fallback.show == "off"));
    m_winner = w;
    m_changes++;
  }
  // What the winner shows, before the fade and the level; the mixer's own frame is
  // written only when it goes out, so what was shown last stays as it was.
  bool send = false;
  _Colours frame(m_work);
  switch (w.kind) {
    case EKind::kClient:
      // A client in sync whose frame the mixer took has none of its own until the next.
      send = (!tick || !client->sync) && client->colours.data;
      frame = client->colours;
      break;
    case EKind::kHeld:
      send = true;
      m_held.Best()->Render(nowUs, m_work);
      break;
    case EKind::kTest:
      send = true;
      m_test.Render(nowUs, m_work);
      break;
    case EKind::kFallback:
      if (m_fallbackEffect) {
        m_fallbackEffect->Render(nowUs - m_fallbackStartUs, m_work);
        send = true;
      } else if (m_config.fallback.show != "off") {
        std::fill(m_work.begin(), m_work.end(), m_fallbackRgb);
        send = true;
      } else {
        send = tick && m_toBlack;
        if (send)
          std::fill(m_work.begin(), m_work.end(), protocol::_Rgb());
      }
      break;
    case EKind::kNone:
      send = tick && m_toBlack;
      if (send)
        std::fill(m_work.begin(), m_work.end(), protocol::_Rgb());
      break;
  }
  if (send && m_toBlack && !m_fade.Running(nowUs))
    m_toBlack = false;
  if (!send) {
    // A client in sync brings its own frames; otherwise the lights are idle now.
    if (w.kind != EKind::kClient)
      m_sentLast = false;
    return false;
  }
  m_sentLast = true;
  const bool fading = m_fade.Running(nowUs);
  if (frame.data == m_work.data()) {
    m_fade.Apply(nowUs, m_work);
  } else if (frame.size == m_work.size() && client->take && !fading) {
    // A client's frame in sync, shown as it came: its storage becomes the mixer's, which
    // keeps it as the frame shown last.
    m_kept.swap(*client->take);
    frame = m_kept.Colours();
  } else if (frame.size == m_work.size()) {
    // Blended, or kept: the client may send its next frame before the mixer is done with
    // this one.
    m_fade.Apply(nowUs, frame, m_work);
    frame = m_work;
  } else {
    // Of the server's lights: a frame of other lights never reaches past them.
    const size_t n = std::min(frame.size, m_work.size());
    std::copy(frame.begin(), frame.begin() + n, m_work.begin());
    std::fill(m_work.begin() + n, m_work.end(), protocol::_Rgb());
    m_fade.Apply(nowUs, m_work);
    frame = m_work;
  }
  m_shown = frame;
  m_sent = frame;
  if (m_level.Value(nowUs) < 1) {
    m_out.resize(frame.size);
    m_level.Apply(nowUs, frame, m_out);
    m_sent = m_out;
  }
  out.colours = m_sent;
  out.priority = w.kind == EKind::kFallback ? 255 : w.priority;
  out.powerOff = !m_power && !m_level.Running(nowUs);
  out.own = w.kind != EKind::kClient;
  return true;
}

void CMixer::Status(const std::vector<_ClientOffer>& clients, const _ClientOffer* best,
                    int64_t nowUs, _ControlStatus& status) const {
  const _Winner w = Peek(best, nowUs);
  status.power = m_power;
  status.brightness = m_brightness;
  status.fallbackShowing = m_fallbackShowing;
  status.fallbackShow = m_config.fallback.show;
  status.fallbackAfter = m_config.fallback.afterUs / 1e6;
  status.effects = EffectList();
  status.sources.clear();
  struct _Entry {
    _SourceStatus s;
    uint64_t born;
  };
  std::vector<_Entry> entries;
  for (const _ClientOffer& c : clients) {
    _Entry e;
    e.s.kind = "client";
    e.s.name = c.name ? *c.name : std::string();
    e.s.priority = c.priority;
    e.s.winning = w.kind == EKind::kClient && w.born == c.born;
    e.born = c.born;
    entries.push_back(e);
  }
  for (const _HeldSource& h : m_held.All()) {
    if (h.endUs && nowUs >= h.endUs)
      continue;
    _Entry e;
    e.s.kind = h.kind;
    e.s.name = h.kind == "colour" ? HexColour(h.rgb) : h.effect;
    e.s.priority = h.priority;
    e.s.secondsLeft = h.endUs ? std::max<int64_t>(0, h.endUs - nowUs) / 1e6 : -1;
    e.s.winning = w.kind == EKind::kHeld && w.born == h.born;
    e.s.params = h.params;
    e.born = h.born;
    entries.push_back(e);
  }
  if (m_test.render && nowUs < m_test.endUs) {
    _Entry e;
    e.s.kind = m_test.kind;
    e.s.name = m_test.effect;
    e.s.priority = 0;
    e.s.secondsLeft = std::max<int64_t>(0, m_test.endUs - nowUs) / 1e6;
    e.s.winning = w.kind == EKind::kTest;
    e.born = m_test.born;
    entries.push_back(e);
  }
  if (w.kind == EKind::kFallback) {
    _Entry e;
    e.s.kind = "fallback";
    e.s.name = m_config.fallback.show;
    e.s.priority = 256;
    e.s.winning = true;
    e.born = 0;
    entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const _Entry& a, const _Entry& b) {
    if (a.s.winning != b.s.winning)
      return a.s.winning;
    if (a.s.priority != b.s.priority)
      return a.s.priority < b.s.priority;
    return a.born < b.born;
  });
  status.winner.clear();
  for (const _Entry& e : entries) {
    if (e.s.winning)
      status.winner = e.s.kind;
    status.sources.push_back(e.s);
  }
}

_SavedState CMixer::Saved() const {
  _SavedState s;
  s.power = m_power;
  s.brightness = m_brightness;
  for (const _HeldSource& h : m_held.All())
    if (h.endUs == 0)
      s.sources.push_back(h);
  return s;
}

void CMixer::Restore(const _SavedState& state, int64_t nowUs) {
  m_power = state.power;
  m_brightness = state.brightness;
  m_level.Set(TargetLevel(), nowUs, 0);
  for (const _HeldSource& h : state.sources) {
    std::string error;
    if (h.kind == "colour")
      HoldColour(h.priority, 0, h.rgb, nowUs);
    else if (!HoldEffect(h.priority, 0, h.effect, h.params, nowUs, error))
      Log("state: effect " + h.effect + " left out: " + error);
  }
  m_changes++;
}
