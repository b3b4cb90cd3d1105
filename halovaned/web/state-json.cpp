#include "state-json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control.h"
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
                      const std::vector<protocol::_Light>* lights, bool tokenNeeded) {
  // The control core's state, and after it what only the web view knows.
  std::string out = ControlJson(status);
  out.pop_back();
  out += ",\"web\":{\"fps\":";
  AppendJsonTenths(out, rates.Output());
  out += ",\"streams\":" + std::to_string(streams);
  out += ",\"token\":";
  out += tokenNeeded ? "true" : "false";
  out += ",\"clientFps\":[";
  for (size_t i = 0; i < status.clients.size(); i++) {
    if (i)
      out += ',';
    AppendJsonTenths(out, rates.Client(status.clients[i].serial));
  }
  out += "]}";
  if (lights)
    AppendLights(out, *lights, status.colours);
  out += '}';
  return out;
}

namespace {

// The two hex digits of each byte value, as one unit each, so that a byte takes one
// load from the table and one store.
struct _HexPairs {
  uint16_t pair[256];
  _HexPairs() {
    static const char kDigits[] = "0123456789abcdef";
    for (int v = 0; v < 256; v++) {
      const char digits[2] = {kDigits[v >> 4], kDigits[v & 15]};
      std::memcpy(&pair[v], digits, 2);
    }
  }
};

}  // namespace

void AppendColoursJson(std::string& out, const _Frame& frame) {
  static const _HexPairs kHex;
  char head[80];
  const int size = std::snprintf(head, sizeof head, "{\"t\":%.3f,\"priority\":%d,\"colours\":\"",
                                 frame.seconds, frame.priority);
  out.append(head, static_cast<size_t>(size));
  if (frame.colours.data) {
    // One string of rrggbb a light: a frame's worth of colours without a number
    // formatted, written a piece at a time through a buffer on the stack.
    const _Colours colours = frame.colours;
    out.reserve(out.size() + 6 * colours.size + 2);
    char piece[6 * 64];
    for (size_t first = 0; first < colours.size; first += 64) {
      const size_t count = std::min<size_t>(64, colours.size - first);
      const protocol::_Rgb* c = colours.data + first;
      char* o = piece;
      const protocol::_Rgb* end = c + count;
      for (; end - c >= 2; c += 2, o += 12) {
        std::memcpy(o, &kHex.pair[c[0].r], 2);
        std::memcpy(o + 2, &kHex.pair[c[0].g], 2);
        std::memcpy(o + 4, &kHex.pair[c[0].b], 2);
        std::memcpy(o + 6, &kHex.pair[c[1].r], 2);
        std::memcpy(o + 8, &kHex.pair[c[1].g], 2);
        std::memcpy(o + 10, &kHex.pair[c[1].b], 2);
      }
      if (c != end) {
        std::memcpy(o, &kHex.pair[c->r], 2);
        std::memcpy(o + 2, &kHex.pair[c->g], 2);
        std::memcpy(o + 4, &kHex.pair[c->b], 2);
      }
      out.append(piece, 6 * count);
    }
  }
  out += "\"}";
}
