#include "control.h"

#include <cmath>
#include <cstdio>

#include "json-value.h"

namespace {

void Key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void Text(std::string& out, const char* key, const std::string& value) {
  Key(out, key);
  AppendJsonAscii(out, value);
}

void Bool(std::string& out, const char* key, bool value) {
  Key(out, key);
  out += value ? "true" : "false";
}

// A number as exact as it was written: 0.02, not 0.0; 0.85, 2.2.
void Exact(std::string& out, const char* key, double value) {
  Key(out, key);
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", std::isfinite(value) ? value : 0);
  out += text;
}

void Number(std::string& out, const char* key, double value) {
  Key(out, key);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0);
  out += text;
}

}  // namespace

std::string ControlJson(const _Status& status) {
  const _ControlStatus& c = status.control;
  std::string out = "{";
  Bool(out, "power", c.power);
  out += ",\"brightness\":" + std::to_string(c.brightness);
  out += ',';
  Text(out, "winner", c.winner);
  out += ",\"sources\":[";
  for (size_t i = 0; i < c.sources.size(); i++) {
    const _SourceStatus& s = c.sources[i];
    out += i ? ",{" : "{";
    Text(out, "kind", s.kind);
    out += ',';
    Text(out, "name", s.name);
    out += ",\"priority\":" + std::to_string(s.priority) + ',';
    if (s.secondsLeft < 0) {
      out += "\"secondsLeft\":null";
    } else {
      Number(out, "secondsLeft", s.secondsLeft);
    }
    out += ',';
    Bool(out, "winning", s.winning);
    if (s.kind == "effect") {
      out += ",\"params\":";
      AppendJsonStringObject(out, s.params);
    }
    out += '}';
  }
  out += "],\"fallback\":{";
  Bool(out, "showing", c.fallbackShowing);
  out += ',';
  Text(out, "show", c.fallbackShow);
  out += ',';
  Number(out, "after", c.fallbackAfter);
  out += "},\"effects\":[";
  for (size_t i = 0; i < c.effects.size(); i++) {
    const _EffectInfo& e = c.effects[i];
    out += i ? ",{" : "{";
    Text(out, "name", e.name);
    out += ",\"params\":[";
    for (size_t j = 0; j < e.params.size(); j++) {
      const _EffectParamInfo& p = e.params[j];
      out += j ? ",{" : "{";
      Text(out, "name", p.name);
      out += ',';
      Text(out, "kind", p.kind);
      out += ',';
      Text(out, "default", p.value);
      if (p.kind != "colour") {
        out += ',';
        Exact(out, "min", p.min);
        out += ',';
        Exact(out, "max", p.max);
        out += ',';
        Text(out, "unit", p.unit);
      }
      out += '}';
    }
    out += "]}";
  }
  out += "],";
  Text(out, "mqtt", c.mqtt);
  out += ",\"discovery\":{";
  Bool(out, "available", status.discovery.available);
  out += ',';
  Text(out, "state", status.discovery.state);
  out += ",\"found\":" + std::to_string(status.discovery.found.size()) + '}';
  out += ",\"server\":{";
  Text(out, "address", status.address);
  out += ",\"rate\":" + std::to_string(status.rate) + "},\"config\":{";
  Text(out, "path", status.configPath);
  out += ',';
  Bool(out, "writable", status.configWritable);
  out += ',';
  Text(out, "why", status.configWhy);
  out += "},\"clients\":[";
  for (size_t i = 0; i < status.clients.size(); i++) {
    const _ClientStatus& cl = status.clients[i];
    out += i ? ",{" : "{";
    Text(out, "address", cl.address);
    out += ",\"priority\":" + std::to_string(cl.priority) + ',';
    Bool(out, "driving", cl.driving);
    out += ',';
    Bool(out, "sync", cl.sync);
    out += ",\"frames\":" + std::to_string(cl.frames) + '}';
  }
  out += "],\"devices\":[";
  for (size_t i = 0; i < status.devices.size(); i++) {
    const _DeviceStatus& d = status.devices[i];
    out += i ? ",{" : "{";
    Text(out, "name", d.name);
    out += ',';
    Text(out, "type", d.type);
    out += ',';
    Text(out, "target", d.target);
    out += ',';
    Text(out, "state", d.state);
    out += ',';
    Bool(out, "failing", d.failing);
    out += ',';
    Text(out, "lastError", d.lastError);
    out += ',';
    Bool(out, "enabled", d.enabled);
    out += ",\"framesSent\":" + std::to_string(d.framesSent);
    if (d.network) {
      out += ",\"sendErrors\":" + std::to_string(d.sendErrors);
      out += ",\"reconnects\":" + std::to_string(d.reconnects);
    }
    out += ",\"calibration\":{";
    const char* const gains[3] = {"red", "green", "blue"};
    for (int k = 0; k < 3; k++) {
      Exact(out, gains[k], d.gains[k]);
      out += ',';
    }
    Exact(out, "gamma", d.gamma);
    out += ",\"min\":" + std::to_string(d.min) + "}}";
  }
  out += "]}";
  return out;
}
