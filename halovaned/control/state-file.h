#pragma once

// --state FILE: power, brightness and the held sources without a time limit, kept over
// a restart. Written whole (a temporary file, fsync, rename) and at most once a second,
// so a slider dragged across wears a receiver's flash by a write or two, not a hundred.

#include <cstdint>
#include <string>

#include "mixer.h"

class CStateFile {
 public:
  static constexpr int64_t kMinIntervalUs = 1000000;

  explicit CStateFile(const std::string& path) : m_path(path) {}
  bool Enabled() const { return !m_path.empty(); }

  // False for a first start (no file) and for a file that can't be used, which is
  // logged as a warning naming it: the server starts from the defaults either way.
  bool Load(_SavedState& state);
  // Something worth keeping changed.
  void Changed() { m_dirty = true; }
  // Writes when a change waits and the last write is a second old; the time the next
  // write falls due, or -1. The state is taken from the mixer only for a write.
  int64_t Service(int64_t nowUs, const CMixer& mixer);
  // At the end: what still waits, at once.
  void Flush(const _SavedState& state);

 private:
  bool Write(const _SavedState& state);

  std::string m_path;
  bool m_dirty = false;
  bool m_wrote = false;
  int64_t m_lastWriteUs = 0;
  bool m_failing = false;
};

// The file's text and back; Parse false with what is wrong.
std::string StateJson(const _SavedState& state);
bool ParseStateJson(const std::string& text, _SavedState& state, std::string& error);
