#pragma once

// The server's side of `halovanectl hue pair` and `hue areas`: each asks the bridge on a
// thread of its own, and the caller asks again for how far it got, so the server's loop
// never waits for a bridge. Pairing keeps asking for 30 s while the bridge says its link
// button is not pressed; the keys it gets are kept in the keys file by the loop, and
// never leave the server.

#include <memory>
#include <string>
#include <vector>

#include "output.h"

class CHueBridges : public COutput {
 public:
  static constexpr int kPairSeconds = 30;

  // `keysPath`: the keys file; empty when the server keeps no state.
  explicit CHueBridges(const std::string& keysPath);
  ~CHueBridges() override;

  // `action` "pair" or "areas" of `bridge` (HOST[:PORT]): starts the job unless one is
  // under way, or finished and not told yet; `answer` its progress as one JSON object.
  // False with the reason for the user.
  bool Request(const std::string& action, const std::string& bridge, int64_t nowUs,
               std::string& answer, std::string& error);
  // Keeps the keys of a finished pairing and forgets jobs long finished.
  int64_t Service(int64_t nowUs) override;
  void Show(const _Frame&) override {}

  struct _Job;

 private:
  std::string m_keysPath;
  std::vector<std::shared_ptr<_Job>> m_jobs;
};
