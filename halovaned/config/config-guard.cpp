#include "config-guard.h"

#include <sstream>

namespace {

struct _Guarded {
  std::string value;  // the file or the device node
  std::string label;  // what names it, for the user
  std::string key;    // the first word of its line
};

std::vector<_Guarded> GuardedOf(const _Config& c) {
  std::vector<_Guarded> all;
  if (!c.httpToken.empty())
    all.push_back({c.httpToken, "http-token names a file", "http-token"});
  if (!c.mqtt.passwordFile.empty())
    all.push_back({c.mqtt.passwordFile, "mqtt's password-file names a file", "mqtt"});
  if (!c.mqtt.tlsCa.empty())
    all.push_back({c.mqtt.tlsCa, "mqtt's tls-ca names a file", "mqtt"});
  for (const _DeviceConfig& d : c.devices)
    if (!d.path.empty())
      all.push_back({d.path, "a serial device names a device node", "device"});
  return all;
}

// Takes out of `from` each one that `other` has as well, each of `other` once; a few
// settings, so a loop in a loop.
std::vector<_Guarded> Without(std::vector<_Guarded> from, const std::vector<_Guarded>& other,
                              bool sameValue) {
  std::vector<bool> used(other.size(), false);
  std::vector<_Guarded> rest;
  for (const _Guarded& g : from) {
    size_t i = 0;
    while (i < other.size() &&
           (used[i] || other[i].label != g.label || (sameValue && other[i].value != g.value)))
      i++;
    if (i < other.size())
      used[i] = true;
    else
      rest.push_back(g);
  }
  return rest;
}

// The number of the first line of `text` that sets `g`, 0 for none.
int LineOf(const std::string& text, const _Guarded& g) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    const std::vector<std::string> w = ConfigWords(line);
    if (!w.empty() && w[0] == g.key && (g.key != "device" || (w.size() > 3 && w[3] == g.value)))
      return number;
  }
  return 0;
}

}  // namespace

std::vector<std::string> GuardedChanges(const _Config& now, const _Config& next,
                                        const std::string& nextText) {
  const std::vector<_Guarded> before = GuardedOf(now), after = GuardedOf(next);
  const std::vector<_Guarded> added = Without(after, before, true);
  // One taken for another of its kind is a change, told once, where the new one is.
  const std::vector<_Guarded> removed = Without(Without(before, after, true), added, false);
  const std::string edit = "; edit the lights file on the machine itself for that";
  std::vector<std::string> messages;
  for (const _Guarded& g : removed)
    messages.push_back(next.source + ": " + g.label + " on the server (" + g.value +
                       "), which a change from the page or halovanectl may not remove" + edit);
  for (const _Guarded& g : added) {
    const int line = LineOf(nextText, g);
    messages.push_back(next.source + (line ? ":" + std::to_string(line) : "") + ": " + g.label +
                       " on the server (" + g.value +
                       "), which a change from the page or halovanectl may not add or change" +
                       edit);
  }
  return messages;
}
