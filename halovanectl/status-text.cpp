#include "status-text.h"

#include <cstdio>

namespace {

const std::string& Text(const CJsonValue& object, const char* key) {
  static const std::string none;
  const CJsonValue* v = object.Find(key);
  return v && v->IsString() ? v->String() : none;
}

double Number(const CJsonValue& object, const char* key, double otherwise = 0) {
  const CJsonValue* v = object.Find(key);
  return v && v->IsNumber() ? v->Number() : otherwise;
}

bool Bool(const CJsonValue& object, const char* key) {
  const CJsonValue* v = object.Find(key);
  return v && v->IsBool() && v->Bool();
}

const std::vector<CJsonValue>& Items(const CJsonValue& object, const char* key) {
  static const std::vector<CJsonValue> none;
  const CJsonValue* v = object.Find(key);
  return v && v->IsArray() ? v->Items() : none;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

std::string Source(const CJsonValue& s) {
  std::string line = Text(s, "kind") + " " + Text(s, "name");
  const double priority = Number(s, "priority", -1);
  line += priority > 255 ? ", lowest priority" : ", priority " + std::to_string(int(priority));
  const CJsonValue* left = s.Find("secondsLeft");
  if (left && left->IsNumber())
    line += ", " + Seconds(left->Number()) + " left";
  const CJsonValue* params = s.Find("params");
  if (params && params->IsObject())
    for (const auto& p : params->Members())
      line += " " + p.first + "=" + (p.second.IsString() ? p.second.String() : "?");
  return line;
}

}  // namespace

std::string StatusText(const CJsonValue& state) {
  std::string out;
  out += std::string("power: ") + (Bool(state, "power") ? "on" : "off") + "\n";
  out += "brightness: " + std::to_string(int(Number(state, "brightness"))) + " %\n";
  const std::vector<CJsonValue>& sources = Items(state, "sources");
  std::string winner = "none";
  for (const CJsonValue& s : sources)
    if (Bool(s, "winning"))
      winner = Source(s);
  out += "showing: " + winner + "\n";
  out += "sources:" + std::string(sources.empty() ? " none\n" : "\n");
  for (const CJsonValue& s : sources)
    out += std::string(Bool(s, "winning") ? "  * " : "    ") + Source(s) + "\n";
  const CJsonValue* fallback = state.Find("fallback");
  if (fallback) {
    out += "fallback: " + Text(*fallback, "show") + " after " +
           Seconds(Number(*fallback, "after")) + " without a driving source" +
           (Bool(*fallback, "showing") ? ", showing now\n" : ", not showing\n");
  }
  // Home automation, where the lights file asks for it.
  if (!Text(state, "mqtt").empty())
    out += "mqtt: " + Text(state, "mqtt") + "\n";
  const std::vector<CJsonValue>& devices = Items(state, "devices");
  out += "devices:" + std::string(devices.empty() ? " none\n" : "\n");
  for (const CJsonValue& d : devices) {
    out += "  " + Text(d, "name") + " (" + Text(d, "type") + " " + Text(d, "target") + "): ";
    if (!Bool(d, "enabled"))
      out += "disabled";
    else
      out += Text(d, "state").empty() ? "waiting" : Text(d, "state");
    out += ", " + std::to_string(static_cast<long long>(Number(d, "framesSent"))) + " frames\n";
  }
  const std::vector<CJsonValue>& clients = Items(state, "clients");
  out += "clients:" + std::string(clients.empty() ? " none\n" : "\n");
  for (const CJsonValue& c : clients)
    out += "  " + Text(c, "address") + ", priority " + std::to_string(int(Number(c, "priority"))) +
           (Bool(c, "driving") ? ", driving" : "") + "\n";
  return out;
}

std::string EffectsText(const CJsonValue& state) {
  std::string out;
  for (const CJsonValue& e : Items(state, "effects")) {
    out += Text(e, "name");
    for (const CJsonValue& p : Items(e, "params")) {
      out += " " + Text(p, "name") + "=" + Text(p, "default");
      if (Text(p, "kind") == "colour") {
        out += " (rrggbb or a colour name)";
      } else {
        char range[64];
        std::snprintf(range, sizeof range, " (%g to %g ", Number(p, "min"), Number(p, "max"));
        out += range + Text(p, "unit") + ")";
      }
    }
    out += "\n";
  }
  return out;
}
