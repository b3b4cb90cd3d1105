#pragma once

// The source mixer: of the clients that have sent a frame and the sources the server
// holds (a colour, an effect, the fallback), the lowest priority number wins, the
// older one a tie. A change of winner cross-fades; then the master brightness and
// power apply. The server feeds it each client frame and ticks it at the output rate;
// what it gives back is the one frame that every output gets.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colours.h"
#include "fade.h"
#include "fallback.h"
#include "protocol.h"
#include "sources.h"
#include "status.h"

struct _MixerConfig {
  std::vector<protocol::_Light> lights;
  int64_t fadeUs = 400000;
  _FallbackConfig fallback;
};

// The best of the clients that have sent a frame, as the server sees it.
struct _ClientOffer {
  uint64_t born = 0;
  int priority = 128;
  bool sync = true;
  const std::string* name = nullptr;  // its address; a pointer, so a frame copies no text
  _Colours colours;                   // its last frame, unless the mixer took it
  // The storage of the frame in sync that has just come, which the mixer takes over when
  // it shows the frame as it is, giving back storage of its own; null: it copies.
  _FrameBytes* take = nullptr;
};

// What the state file keeps: no time-limited source, no client.
struct _SavedState {
  bool power = true;
  int brightness = 100;
  std::vector<_HeldSource> sources;  // kind, priority, rgb, effect and params only
};

// The frame to send; its colours stay where they are until the next Mix or Reconfigure.
struct _Mixed {
  _Colours colours;
  int priority = 0;       // the winner's
  bool powerOff = false;  // off, and faded out: devices that release the lights get nothing
  bool own = false;       // the server's own frame, not a client's
};

class CMixer {
 public:
  CMixer(const _MixerConfig& config, int64_t nowUs);
  // Other lights, fade or fallback after a reload.
  void Reconfigure(const _MixerConfig& config, int64_t nowUs);
  // The age of a new source: clients take theirs when they connect.
  uint64_t NextBorn() { return ++m_born; }

  void SetPower(bool on, int64_t nowUs);
  bool Power() const { return m_power; }
  void SetBrightness(int percent, int64_t nowUs);
  int Brightness() const { return m_brightness; }
  void HoldColour(int priority, double seconds, const protocol::_Rgb& rgb, int64_t nowUs);
  // False with the reason for an unknown effect, key or value: nothing changes.
  bool HoldEffect(int priority, double seconds, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& params, int64_t nowUs,
                  std::string& error);
  // The held source at `priority`, every one for -1; false when there was none.
  bool Clear(int priority, int64_t nowUs);
  // The fade of what the command under way changes, in place of the lights file's: the
  // level's at once, a new winner's at the next mix.
  void SetCommandFade(int64_t us) { m_commandFadeUs = us; }
  // Above every source, at priority 0, for `seconds`: a light located or a test pattern
  // (test-patterns.h), in place of the one before; 0 seconds, or the pattern "off", ends
  // it. False with the reason for a light or a pattern that isn't there.
  bool ShowTest(const std::string& kind, const std::string& name, double seconds, int64_t nowUs,
                std::string& error);

  // Every client frame, driving or not: the fallback watches them.
  void ClientFrame(_Colours colours, int64_t nowUs);
  // Whether the client born `born` wins now.
  bool ClientWins(const _ClientOffer* client, int64_t nowUs);
  // The frame to send now, with `client` the best client (null for none). `tick`: the
  // server's output tick, which sends only what no client frame brings (a held source,
  // the fallback, a client out of sync, a fade to black). False: nothing to send.
  bool Mix(const _ClientOffer* client, int64_t nowUs, bool tick, _Mixed& out);

  // The control part of the state; `clients` are those that have sent a frame, `best`
  // the one of them that competes. Takes a command's effect at once, before the tick
  // that shows it.
  void Status(const std::vector<_ClientOffer>& clients, const _ClientOffer* best, int64_t nowUs,
              _ControlStatus& status) const;
  // The born of the client that wins, as Status sees it; 0 when no client wins.
  uint64_t WinningClient(const _ClientOffer* best, int64_t nowUs) const {
    const _Winner w = Peek(best, nowUs);
    return w.kind == EKind::kClient ? w.born : 0;
  }
  // Grows with every change a caller could see.
  uint64_t Changes() const { return m_changes; }
  void Changed() { m_changes++; }
  bool FallbackShowing() const { return m_fallbackShowing; }
  // The last frame sent as it left, while a source wins; empty for none. Into `out`, whose
  // storage is reused.
  void Sent(std::vector<protocol::_Rgb>& out) const {
    if (m_winner.kind == EKind::kNone)
      out.clear();
    else
      out.assign(m_sent.begin(), m_sent.end());
  }

  _SavedState Saved() const;
  void Restore(const _SavedState& state, int64_t nowUs);

 private:
  enum class EKind { kNone, kClient, kHeld, kFallback, kTest };
  struct _Winner {
    EKind kind = EKind::kNone;
    uint64_t born = 0;
    int priority = 0;
    bool operator!=(const _Winner& o) const { return kind != o.kind || born != o.born; }
  };

  _Winner Choose(const _ClientOffer* client, int64_t nowUs);
  // The same without a change: the sources that have run out are passed over.
  _Winner Peek(const _ClientOffer* client, int64_t nowUs) const;
  const _HeldSource* BestHeld(int64_t nowUs) const;
  // A source held from `nowUs`, for `seconds` (0: without a time limit), born now.
  _HeldSource NewHeld(const char* kind, int priority, double seconds, int64_t nowUs);
  void WatchFallback(int64_t nowUs);
  void MakeFallback();
  int64_t LevelFadeUs() const { return m_commandFadeUs >= 0 ? m_commandFadeUs : m_config.fadeUs; }
  double TargetLevel() const { return m_power ? m_brightness / 100.0 : 0; }

  _MixerConfig m_config;
  uint64_t m_born = 0;
  uint64_t m_changes = 1;
  bool m_power = true;
  int m_brightness = 100;
  CHeldSources m_held;
  _HeldSource m_test;  // locate or pattern; none while it has no render
  CLevel m_level;
  CFade m_fade;
  // SetCommandFade's, until the next mix; -1: none.
  int64_t m_commandFadeUs = -1;
  _Winner m_winner;
  bool m_sentLast = false;  // the last Mix sent a frame
  bool m_toBlack = false;   // fading out to nothing
  int64_t m_lastDrivenUs = 0;
  bool m_fallbackShowing = false;
  std::unique_ptr<CEffect> m_fallbackEffect;
  protocol::_Rgb m_fallbackRgb;
  int64_t m_fallbackStartUs = 0;
  // The mixer's own frames: a held source's or the fallback's, one in a fade (m_work),
  // one under a level below full (m_out); and the client's frame it showed last.
  std::vector<protocol::_Rgb> m_work, m_out;
  _FrameBytes m_kept;
  _Colours m_shown;  // the last frame sent, before the level: in one of those three
  _Colours m_sent;   // the same as it left
};
