// What the mqtt line needs beyond its parsing: the password (read with the lights file,
// so that --check and a reload check it as a start does), the default id and the page's
// address for Home Assistant.
#include "announce.h"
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

// The host name up to its first dot, "box" for "box.lan", or "halovane" when that is not a valid
// id.
std::string DefaultMqttId() {
  std::string id = HostName();
  id = id.substr(0, id.find('.'));
  return ValidMqttId(id) ? id : "halovane";
}

std::string ConfigurationUrl(const std::string& address) {
  if (address.empty() || LoopbackOnly(address))
    return "";
  const size_t colon = address.rfind(':');
  const std::string host = address.substr(0, colon);
  const bool any = host == "0.0.0.0" || host == "[::]";
  return "http://" + (any ? HostName() : host) + address.substr(colon) + "/";
}
