#include "api-command.h"

#include "command.h"
#include "json.h"

unsigned RunCommand(CControl& control, const std::string& body, std::string& answer,
                    std::string& error) {
  _Command command;
  if (!ParseCommandJson(body, command, error))
    return 400;
  const EControlResult result = command.command == "hue" ? control.Hue(command, answer, error)
                                                         : control.Execute(command, error);
  switch (result) {
    case EControlResult::kDone:
      return 200;
    case EControlResult::kBadInput:
      return 400;
    case EControlResult::kRefused:
      break;
  }
  return 403;
}

std::string ErrorJson(const std::string& error) {
  std::string out = "{\"error\":";
  AppendJsonString(out, error);
  out += '}';
  return out;
}

std::string TokenErrorJson(bool given) {
  std::string out = "{\"error\":";
  AppendJsonString(
      out, given ? "refused: the token given is wrong" : "refused: this server needs its token");
  out += ",\"token\":\"needed\"}";
  return out;
}
