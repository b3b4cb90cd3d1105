#include "api-discovered.h"

#include "json.h"

std::string DiscoveredJson(const _DiscoveryStatus& discovery) {
  std::string out = "{\"available\":";
  out += discovery.available ? "true" : "false";
  out += ",\"state\":";
  AppendJsonString(out, discovery.state);
  out += ",\"found\":[";
  for (size_t i = 0; i < discovery.found.size(); i++) {
    const _FoundService& f = discovery.found[i];
    out += i ? ",{\"type\":" : "{\"type\":";
    AppendJsonString(out, f.kind);
    out += ",\"name\":";
    AppendJsonString(out, f.name);
    out += ",\"host\":";
    AppendJsonString(out, f.host);
    out += ",\"address\":";
    AppendJsonString(out, f.address);
    out += ",\"port\":" + std::to_string(f.port) + '}';
  }
  return out + "]}";
}

std::string DiscoveredJson(const CControl& control) {
  _Status status;
  control.Status(status);
  return DiscoveredJson(status.discovery);
}
