#pragma once

// The control core: what every caller (the light protocol's CONTROL, the web view, MQTT)
// may do to the lights, and what they may see of them. All of it runs on the server's
// thread; a caller on another thread hands its commands over to that thread first.

#include <cstdint>
#include <string>

#include "command.h"
#include "status.h"

enum class EControlResult {
  kDone,      // carried out; the state has the result
  kBadInput,  // the command is malformed or a value is out of range: nothing changed
  kRefused,   // well formed, but this server can't do it now (a bad lights file on reload)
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
};

// The state without the lights and their colours as one JSON object: power, brightness,
// the winner, the sources, the fallback, the effects, the clients and the devices. The
// same for `halovanectl --json status`, the `OK` of `CONTROL` and /api/state (which adds
// the lights), and what MQTT derives its state from.
std::string ControlJson(const _Status& status);
