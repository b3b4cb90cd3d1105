// What the mqtt line needs at start-up: apart from the parsing, so that a build
// without MQTT does not carry it.
#include "files.h"
#include "host-name.h"
#include "mqtt-config.h"

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  std::string text, problem;
  if (!ReadPrivateFile(path, 4096, text, problem)) {
    error = "mqtt: password file " + path + ": " + problem;
    return false;
  }
  const size_t end = text.find('\n');
  password = text.substr(0, end);
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  if (password.empty()) {
    error = "mqtt: password file " + path + ": its first line is empty";
    return false;
  }
  return true;
}

std::string DefaultMqttId() {
  std::string id = HostName();
  id = id.substr(0, id.find('.'));
  return ValidMqttId(id) ? id : "halovane";
}
