#include "api-config.h"

#include "api-command.h"
#include "config-file.h"

_ConfigAnswer ReadConfigAnswer(const CControl& control) {
  _ConfigAnswer answer;
  std::string error;
  if (!control.ConfigText(answer.body, error)) {
    answer.status = 500;
    answer.body = ErrorJson(error);
    return answer;
  }
  answer.tag = ConfigTag(answer.body);
  return answer;
}

_ConfigAnswer SaveConfigAnswer(CControl& control, const std::string& body,
                               const std::string& ifMatch) {
  _ConfigAnswer answer;
  std::vector<std::string> messages;
  const EConfigSave result = control.SaveConfig(body, ifMatch, messages);
  switch (result) {
    case EConfigSave::kSaved:
      answer.tag = ConfigTag(body);
      return answer;
    case EConfigSave::kBad:
      answer.status = 400;
      break;
    case EConfigSave::kStale:
      answer.status = 409;
      break;
    case EConfigSave::kUnwritable:
      answer.status = 403;
      break;
  }
  answer.body = SaveRefusalJson(result, messages, kMaxConfigUpload * 4);
  return answer;
}
