#pragma once

// A stand-in for the control core: it keeps power, brightness, one source and the
// devices' switches as the core would show them, and records every command.

#include <cstdio>
#include <string>
#include <vector>

#include "control.h"

class CFakeControl : public CControl {
 public:
  CFakeControl() {
    m_status.control.effects = {{"rainbow", {}}, {"candle", {}}};
    for (const char* name : {"tv", "desk"}) {
      _DeviceStatus d;
      d.name = name;
      d.type = "wled";
      m_status.devices.push_back(d);
    }
  }

  EControlResult Execute(const _Command& c, std::string& error) override {
    m_executed.push_back(c);
    _ControlStatus& s = m_status.control;
    if (c.command == "on" || c.command == "off") {
      s.power = c.command == "on";
    } else if (c.command == "brightness") {
      if (c.percent < 0 || c.percent > 100) {
        error = "brightness is 0 to 100";
        return EControlResult::kBadInput;
      }
      s.brightness = c.percent;
    } else if (c.command == "colour" || c.command == "effect") {
      _SourceStatus source;
      source.kind = c.command;
      source.winning = true;
      source.priority = c.priority;
      if (c.command == "colour") {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.rgb.r, c.rgb.g, c.rgb.b);
        source.name = hex;
      } else {
        source.name = c.name;
      }
      s.sources = {source};
      s.winner = c.command;
    } else if (c.command == "clear") {
      s.sources.clear();
      s.winner.clear();
    } else if (c.command == "device") {
      bool found = false;
      for (_DeviceStatus& d : m_status.devices)
        if (d.name == c.name)
          d.enabled = c.enable, found = true;
      if (!found) {
        error = "no device " + c.name;
        return EControlResult::kBadInput;
      }
    } else {
      error = "unknown command " + c.command;
      return EControlResult::kBadInput;
    }
    m_changes++;
    return EControlResult::kDone;
  }

  void Status(_Status& status) const override { status = m_status; }
  uint64_t Changes() const override { return m_changes; }

  const std::vector<_Command>& Executed() const { return m_executed; }
  _Status& State() { return m_status; }

 private:
  _Status m_status;
  uint64_t m_changes = 0;
  std::vector<_Command> m_executed;
};

// A command on one line, for logs and comparisons: "brightness 50", "colour ff8800",
// "off fade 2".
inline std::string Describe(const _Command& c) {
  std::string out = c.command;
  char hex[8];
  if (c.command == "brightness")
    out += " " + std::to_string(c.percent);
  else if (c.command == "colour")
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.rgb.r, c.rgb.g, c.rgb.b),
        out += " " + std::string(hex);
  else if (c.command == "effect")
    out += " " + c.name;
  else if (c.command == "clear")
    out += " " + std::to_string(c.priority);
  else if (c.command == "device")
    out += " " + c.name + (c.enable ? " on" : " off");
  if (c.fade >= 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " fade %g", c.fade);
    out += seconds;
  }
  return out;
}
