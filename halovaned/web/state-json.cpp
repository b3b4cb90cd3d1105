#include "state-json.h"

#include <cstdio>
#include <cstring>

#include "json.h"

namespace {

void AppendColour(std::string& out, const protocol::_Rgb& c) {
  out += '[';
  out += std::to_string(c.r);
  out += ',';
  out += std::to_string(c.g);
  out += ',';
  out += std::to_string(c.b);
  out += ']';
}

void AppendClient(std::string& out, const _ClientStatus& c, const CRates& rates) {
  out += "{\"address\":";
  AppendJsonString(out, c.address);
  out += ",\"priority\":" + std::to_string(c.priority);
  out += ",\"driving\":";
  out += c.driving ? "true" : "false";
  out += ",\"sync\":";
  out += c.sync ? "true" : "false";
  out += ",\"fps\":";
  AppendJsonTenths(out, rates.Client(c.serial));
  out += ",\"frames\":" + std::to_string(c.frames) + "}";
}

void AppendDevice(std::string& out, const _DeviceStatus& d) {
  out += "{\"name\":";
  AppendJsonString(out, d.name);
  out += ",\"type\":";
  AppendJsonString(out, d.type);
  out += ",\"target\":";
  AppendJsonString(out, d.target);
  out += ",\"state\":";
  AppendJsonString(out, d.state);
  out += ",\"failing\":";
  out += d.failing ? "true" : "false";
  out += ",\"lastError\":";
  AppendJsonString(out, d.lastError);
  out += '}';
}

void AppendLights(std::string& out, const std::vector<protocol::_Light>& lights,
                  const std::vector<protocol::_Rgb>& colours) {
  out += ",\"lights\":[";
  for (size_t i = 0; i < lights.size(); i++) {
    const protocol::_Light& l = lights[i];
    if (i)
      out += ',';
    out += "{\"name\":";
    AppendJsonString(out, l.name);
    out += ",\"region\":[";
    const int edges[4] = {l.region.left, l.region.top, l.region.right, l.region.bottom};
    for (int e = 0; e < 4; e++) {
      if (e)
        out += ',';
      AppendJsonMillionths(out, edges[e]);
    }
    out += "],\"colour\":";
    if (i < colours.size())
      AppendColour(out, colours[i]);
    else
      out += "null";
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string StateJson(const _Status& status, const CRates& rates, int streams,
                      const std::vector<protocol::_Light>* lights) {
  std::string out = "{\"server\":{\"address\":";
  AppendJsonString(out, status.address);
  out += ",\"rate\":" + std::to_string(status.rate);
  out += ",\"fps\":";
  AppendJsonTenths(out, rates.Output());
  out += ",\"streams\":" + std::to_string(streams) + "}";
  out += ",\"clients\":[";
  for (size_t i = 0; i < status.clients.size(); i++) {
    if (i)
      out += ',';
    AppendClient(out, status.clients[i], rates);
  }
  out += "],\"devices\":[";
  for (size_t i = 0; i < status.devices.size(); i++) {
    if (i)
      out += ',';
    AppendDevice(out, status.devices[i]);
  }
  out += ']';
  if (lights)
    AppendLights(out, *lights, status.colours);
  out += '}';
  return out;
}

std::string ColoursJson(const _Frame& frame) {
  static const char kDigits[] = "0123456789abcdef";
  char head[80];
  const int size = std::snprintf(head, sizeof head, "{\"t\":%.3f,\"priority\":%d,\"colours\":\"",
                                 frame.seconds, frame.priority);
  const size_t lights = frame.colours ? frame.colours->size() : 0;
  // One string of rrggbb a light: a frame's worth of colours without a number formatted.
  std::string out(static_cast<size_t>(size) + 6 * lights + 2, '"');
  std::memcpy(&out[0], head, static_cast<size_t>(size));
  char* hex = &out[static_cast<size_t>(size)];
  const uint8_t* bytes = lights ? &frame.colours->front().r : nullptr;
  for (size_t i = 0; i < 3 * lights; i++) {
    *hex++ = kDigits[bytes[i] >> 4];
    *hex++ = kDigits[bytes[i] & 15];
  }
  out.back() = '}';
  return out;
}
