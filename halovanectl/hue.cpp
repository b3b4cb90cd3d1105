#include "hue.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "json-value.h"
#include "link.h"

namespace {

const int kTimeoutMs = 5000;
const int kAskEveryMs = 500;
// Pairing waits up to 30 s for the link button, then asks for the keys and the areas.
const int kPairLimitS = 50;
const int kAreasLimitS = 20;

const std::string& Text(const CJsonValue& object, const char* key) {
  static const std::string none;
  const CJsonValue* v = object.Find(key);
  return v && v->IsString() ? v->String() : none;
}

const std::vector<CJsonValue>& Items(const CJsonValue& object, const char* key) {
  static const std::vector<CJsonValue> none;
  const CJsonValue* v = object.Find(key);
  return v && v->IsArray() ? v->Items() : none;
}

void PrintAreas(const CJsonValue& answer, bool paired) {
  const std::vector<CJsonValue>& areas = Items(answer, "areas");
  if (paired)
    std::printf("paired with %s; the server keeps its keys\n", Text(answer, "bridge").c_str());
  std::printf("%s\n", areas.empty() ? "the bridge has no entertainment areas: make one in the Hue "
                                      "app (Settings, Entertainment areas)"
                                    : "entertainment areas:");
  for (const CJsonValue& a : areas) {
    const CJsonValue* active = a.Find("active");
    std::printf("  %s (%s), id %s: %zu channels%s\n", Text(a, "name").c_str(),
                Text(a, "type").c_str(), Text(a, "id").c_str(), Items(a, "channels").size(),
                active && active->IsBool() && active->Bool() ? ", streamed now" : "");
    for (const CJsonValue& c : Items(a, "channels")) {
      const std::vector<CJsonValue>& v = c.Items();
      if (v.size() == 4 && v[0].IsNumber() && v[1].IsNumber() && v[2].IsNumber() && v[3].IsNumber())
        std::printf("    channel %d at x %.2f y %.2f z %.2f\n", static_cast<int>(v[0].Number()),
                    v[1].Number(), v[2].Number(), v[3].Number());
    }
  }
  if (!areas.empty())
    std::printf("a device line for the lights file (docs/lights.md, Hue):\n");
  for (const CJsonValue& a : areas)
    std::printf("  device %s hue %s area=%s\n", Text(a, "device").c_str(),
                Text(answer, "target").c_str(), Text(a, "key").c_str());
}

}  // namespace

int RunHue(const _CtlArgs& args) {
  const bool pair = args.command.action == "pair";
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(pair ? kPairLimitS : kAreasLimitS);
  bool told = false;
  for (;;) {
    std::string reply, error;
    const ELinkResult result =
        SendControl(args.host, args.port, CommandJson(args.command), kTimeoutMs, reply);
    if (result != ELinkResult::kOk)
      return SayFailure(result, reply);
    CJsonValue answer;
    if (!CJsonValue::Parse(reply, answer, error) || !answer.IsObject()) {
      std::fprintf(stderr, "halovanectl: the server's answer is no hue answer: %s\n",
                   error.c_str());
      return kRefused;
    }
    const std::string& state = Text(answer, "state");
    if (state == "waiting" && !told) {
      std::printf("press the link button on the bridge (the server asks it for 30 s)\n");
      std::fflush(stdout);
      told = true;
    }
    if (state == "paired" || state == "done" || state == "failed") {
      if (args.json)
        std::printf("%s\n", reply.c_str());
      if (state == "failed") {
        std::fprintf(stderr, "halovanectl: hue: %s\n", Text(answer, "message").c_str());
        return kRefused;
      }
      if (!args.json)
        PrintAreas(answer, state == "paired");
      return kDone;
    }
    if (std::chrono::steady_clock::now() >= until) {
      std::fprintf(stderr, "halovanectl: hue: the server had no answer from the bridge in time\n");
      return kRefused;
    }
    usleep(kAskEveryMs * 1000);
  }
}
