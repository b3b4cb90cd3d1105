#include "mqtt-config.h"

#include <algorithm>

#include "address.h"
#include "files.h"

namespace {

const char* const kUsage =
    "mqtt is \"mqtt HOST[:PORT] [id=NAME] [user=NAME] [password-file=FILE] [tls-ca=FILE] "
    "[prefix=homeassistant]\"";

// HOST or HOST:PORT; an IPv6 address in brackets.
bool ParseBroker(const std::string& text, std::string& host, int& port) {
  port = -1;
  if (text.empty())
    return false;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close < 2)
      return false;
    if (close + 1 == text.size()) {
      host = text.substr(1, close - 1);
      return true;
    }
    return ParseHostPort(text, host, port) && port > 0;
  }
  const size_t colons = std::count(text.begin(), text.end(), ':');
  if (colons == 0) {
    host = text;
    return true;
  }
  return colons == 1 && ParseHostPort(text, host, port) && port > 0;
}

}  // namespace

bool ValidMqttId(const std::string& id) {
  if (id.empty() || id.size() > 64)
    return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

bool ParseMqttLine(const std::vector<std::string>& words, _MqttConfig& config, std::string& error) {
  _MqttConfig result;
  if (words.size() < 2 || !ParseBroker(words[1], result.host, result.port)) {
    error = kUsage;
    return false;
  }
  for (size_t i = 2; i < words.size(); i++) {
    const std::string& w = words[i];
    const size_t eq = w.find('=');
    const std::string key = w.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
    if (eq == std::string::npos) {
      error = "mqtt: \"" + w + "\" is not KEY=VALUE; " + kUsage;
      return false;
    }
    if (key == "id") {
      if (!ValidMqttId(value)) {
        error = "mqtt: id \"" + value +
                "\" must be 1 to 64 letters, digits, '-', '_' or '.' (it is part of every topic)";
        return false;
      }
      result.id = value;
    } else if (key == "user" || key == "password-file" || key == "tls-ca") {
      if (value.empty()) {
        error = "mqtt: " + key + "= needs a value";
        return false;
      }
      (key == "user" ? result.user : key == "tls-ca" ? result.tlsCa : result.passwordFile) = value;
    } else if (key == "prefix") {
      // Topics' wildcards would subscribe to more than the birth message.
      if (value.find_first_of("+#") != std::string::npos ||
          (!value.empty() && value.back() == '/')) {
        error = "mqtt: prefix \"" + value + "\" may not hold '+' or '#' nor end in '/'";
        return false;
      }
      result.prefix = value;
    } else {
      error = "mqtt: unknown key \"" + key + "\"; " + kUsage;
      return false;
    }
  }
  if (!result.passwordFile.empty() && result.user.empty()) {
    error = "mqtt: password-file= needs user= as well";
    return false;
  }
  result.enabled = true;
  config = result;
  return true;
}
