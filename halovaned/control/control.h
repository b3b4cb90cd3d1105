#pragma once

// The control core: what every caller (the light protocol's CONTROL, the web view, MQTT)
// may do to the lights, and what they may see of them. All of it runs on the server's
// thread; a caller on another thread hands its commands over to that thread first.

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "status.h"

enum class EControlResult {
  kDone,      // carried out; the state has the result
  kBadInput,  // the command is malformed or a value is out of range: nothing changed
  kRefused,   // well formed, but this server can't do it now (a bad lights file on reload)
};

// What became of a new lights file.
enum class EConfigSave {
  kSaved,       // written, the old one kept as FILE.bak, and read again
  kBad,         // it reads wrong, or changes what only the machine's file may: nothing written
  kStale,       // the file changed since the caller read it: nothing written
  kUnwritable,  // the server may not write it (or has none): nothing written
};

class CControl {
 public:
  virtual ~CControl() = default;

  // Carries out one command; `error` says why not, for the user.
  virtual EControlResult Execute(const _Command& command, std::string& error) = 0;
  // The whole state: server, clients, devices and the control part (`_Status::control`).
  virtual void Status(_Status& status) const = 0;
  // Grows by one or more with every change a caller could see in the control part of
  // the state (power, brightness, sources, the winner, the fallback, devices enabled,
  // the lights after a reload): watchers compare it with the value they last saw.
  virtual uint64_t Changes() const = 0;

  // A command whose answer is its own rather than the state (hue: the pairing's
  // progress, the areas found), as one JSON object in `answer`.
  virtual EControlResult Hue(const _Command& command, std::string& answer, std::string& error) {
    (void)command, (void)answer;
    error = "hue: this server reaches no Hue bridge";
    return EControlResult::kRefused;
  }
  // The lights file as it is on the disk; false with why not.
  virtual bool ConfigText(std::string& text, std::string& error) const {
    (void)text;
    error = "this server has no lights file to show";
    return false;
  }
  // `text` in place of the lights file, when it still holds what `ifMatch` names (a tag
  // of ConfigTag, a list of them or "*"; empty: whatever it holds), checked as --check
  // checks it; then read again as SIGHUP does. `messages`: "FILE:LINE: reason" for
  // each wrong line, or why nothing was written.
  virtual EConfigSave SaveConfig(const std::string& text, const std::string& ifMatch,
                                 std::vector<std::string>& messages) {
    (void)text, (void)ifMatch;
    messages = {"this server has no lights file to write"};
    return EConfigSave::kUnwritable;
  }
};

// The state without the lights and their colours as one JSON object: power, brightness,
// the winner, the sources, the fallback, the effects, the clients and the devices. The
// same for `halovanectl --json status`, the `OK` of `CONTROL` and /api/state (which adds
// the lights), and what MQTT derives its state from.
std::string ControlJson(const _Status& status);
