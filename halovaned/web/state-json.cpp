#include "state-json.h"

#include <string>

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
                      const std::vector<protocol::_Light>* lights, bool tokenNeeded,
                      unsigned lightList) {
  // The control core's state, and after it what only the web view knows.
  std::string out = ControlJson(status);
  out.pop_back();
  out += ",\"web\":{\"fps\":";
  AppendJsonTenths(out, rates.Output());
  out += ",\"streams\":" + std::to_string(streams);
  out += ",\"token\":";
  out += tokenNeeded ? "true" : "false";
  out += ",\"lightList\":" + std::to_string(lightList);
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
