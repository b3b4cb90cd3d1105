// halovanectl: tells a running halovaned what to show, over the light protocol.
#include <cstdio>
#include <string>

#include "command-line.h"
#include "config-command.h"
#include "hue.h"
#include "json-value.h"
#include "link.h"
#include "status-text.h"

namespace {

const int kTimeoutMs = 5000;

}  // namespace

int main(int argc, char** argv) {
  _CtlArgs args;
  std::string error;
  if (!ParseCtlArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "halovanectl: %s (halovanectl --help lists the commands)\n",
                 error.c_str());
    return kUsage;
  }
  if (args.help) {
    std::fputs(CtlUsage().c_str(), stdout);
    return kDone;
  }
  if (!args.config.action.empty())
    return RunConfig(args.config, args.host, args.port, args.json, kTimeoutMs);
  if (args.command.command == "hue")
    return RunHue(args);
  std::string reply;
  const ELinkResult result =
      SendControl(args.host, args.port, CommandJson(args.command), kTimeoutMs, reply);
  if (result != ELinkResult::kOk)
    return SayFailure(result, reply);
  if (args.json) {
    std::printf("%s\n", reply.c_str());
    return kDone;
  }
  const std::string& name = args.command.command;
  if (name != "status" && name != "effects")
    return kDone;
  CJsonValue state;
  if (!CJsonValue::Parse(reply, state, error) || !state.IsObject()) {
    std::fprintf(stderr, "halovanectl: the server's answer is not its state: %s\n", error.c_str());
    return kRefused;
  }
  std::fputs((name == "status" ? StatusText(state) : EffectsText(state)).c_str(), stdout);
  return kDone;
}
