#include "config.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "address.h"
#include "duration.h"
#include "files.h"
#include "fraction.h"
#include "layout.h"
#include "printable.h"
#include "request-guard.h"

namespace {

const size_t kMaxFileSize = 1 << 20;

const char* const kBom = "\xef\xbb\xbf";

bool ReadConfig(const std::string& text, const std::string& source, _Config& config,
                std::string& error);

// A time within `min` to `max` seconds, as milliseconds; false with what is wrong.
bool ParseSeconds(const std::string& key, const std::string& text, double min, double max, int& ms,
                  std::string& error) {
  int64_t us = 0;
  if (!ParseDuration(text, us)) {
    error = key + " \"" + text +
            "\" is not a time: seconds such as 2, 0.5 or 2s, or milliseconds such as 500ms";
    return false;
  }
  if (us < min * 1e6 || us > max * 1e6) {
    std::string range = std::to_string(min);
    range.erase(range.find_last_not_of('0') + 1);
    if (range.back() == '.')
      range.pop_back();
    error = key + " \"" + text + "\" is out of range, " + range + " to " +
            std::to_string(static_cast<long long>(max)) + " seconds";
    return false;
  }
  ms = static_cast<int>(us / 1000);
  return true;
}

bool ParseCount(const std::string& text, long long min, long long max, int& value) {
  long long v = 0;
  if (!protocol::ParseInt(text, min, max, v))
    return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseConfig(const std::string& text, const std::string& source, _Config& config,
                 std::string& error) {
  // An editor's byte-order mark is no part of the first line. What the file holds is
  // shown escaped in every message, whichever part of the reader wrote it.
  const bool bom = text.compare(0, 3, kBom) == 0;
  if (ReadConfig(bom ? text.substr(3) : text, source, config, error))
    return true;
  error = Printable(error);
  return false;
}

bool ParseConfig(const std::string& text, const std::string& source, _Config& config,
                 std::vector<std::string>& messages) {
  // Read again with each wrong line left blank, so that every wrong line is told, up to
  // a bound. After a wrong light or layout line the lights are not known: what the
  // device lines say of them then is left out.
  const int kMostReadings = 64;
  const std::string prefix = Printable(source) + ":";
  std::string rest = text;
  bool lightsWrong = false;
  messages.clear();
  std::string error;
  for (int reading = 0; reading < kMostReadings && !ParseConfig(rest, source, config, error);
       reading++) {
    const size_t number = error.compare(0, prefix.size(), prefix) == 0
                              ? std::strtoul(error.c_str() + prefix.size(), nullptr, 10)
                              : 0;
    size_t start = 0;
    for (size_t n = 1; n < number && start != std::string::npos; n++) {
      start = rest.find('\n', start);
      if (start != std::string::npos)
        start++;
    }
    if (number == 0 || start == std::string::npos) {
      if (!lightsWrong || messages.empty())
        messages.push_back(error);
      break;
    }
    const size_t end = std::min(rest.find('\n', start), rest.size());
    const std::vector<std::string> w = ConfigWords(rest.substr(start, end - start));
    const std::string key = w.empty() ? "" : w[0];
    if (!lightsWrong || key != "device")
      messages.push_back(error);
    lightsWrong = lightsWrong || key == "light" || key == "layout";
    rest.erase(start, end - start);
  }
  return messages.empty();
}

std::vector<std::string> ConfigWords(const std::string& line) {
  std::istringstream words(line.substr(0, line.find('#')));
  std::vector<std::string> w;
  for (std::string word; words >> word;)
    w.push_back(word);
  return w;
}

bool ReadConfigText(const std::string& path, std::string& text, std::string& error) {
  std::string problem;
  const int fd = OpenRegularFile(path, O_RDONLY, problem);
  if (fd < 0) {
    error = path + (fd == -2 ? ": " : ": cannot be read: ") + problem;
    return false;
  }
  text.clear();
  if (!ReadAndClose(fd, kMaxFileSize, text, problem)) {
    error = text.size() > kMaxFileSize ? path + ": larger than 1 MiB, not a configuration"
                                       : path + ": cannot be read: " + problem;
    return false;
  }
  return true;
}

namespace {

bool ReadConfig(const std::string& text, const std::string& source, _Config& config,
                std::string& error) {
  _Config result;
  std::set<std::string> names;
  std::vector<std::pair<std::string, std::vector<std::string>>> deviceLines;  // where, words
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Lines ended by a carriage return alone would all read as one line, and a comment
    // on the first would hide every light after it.
    if (line.find('\r') != std::string::npos) {
      error = where + "a carriage return inside a line: lines end in LF or CR LF, not in CR alone";
      return false;
    }
    const size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.empty())
      continue;
    const std::string& key = w[0];
    if (key == "light") {
      if (w.size() != 6) {
        error = where + "a light is \"light NAME LEFT TOP RIGHT BOTTOM\"";
        return false;
      }
      protocol::_Light light;
      light.name = w[1];
      if (!protocol::ValidName(light.name)) {
        error = where + "light name \"" + light.name +
                "\" must be 1 to 32 letters, digits, '-', '_' or '.'";
        return false;
      }
      if (!names.insert(light.name).second) {
        error = where + "light name \"" + light.name + "\" is used twice";
        return false;
      }
      int* edges[4] = {&light.region.left, &light.region.top, &light.region.right,
                       &light.region.bottom};
      const char* edgeNames[4] = {"left", "top", "right", "bottom"};
      for (int i = 0; i < 4; i++) {
        if (!ParseFraction(w[2 + i], *edges[i])) {
          error = where + "light \"" + light.name + "\": " + edgeNames[i] + " \"" + w[2 + i] +
                  "\" is not a fraction 0 to 1 with at most six decimals";
          return false;
        }
      }
      if (light.region.left >= light.region.right || light.region.top >= light.region.bottom) {
        error = where + "light \"" + light.name +
                "\": the region is empty (left must be below right, top below bottom)";
        return false;
      }
      if (static_cast<int>(result.lights.size()) >= protocol::kMaxLights) {
        error = where + "more than " + std::to_string(protocol::kMaxLights) + " lights";
        return false;
      }
      result.lights.push_back(light);
    } else if (key == "rate" || key == "max-clients") {
      int value = 0;
      const bool rate = key == "rate";
      if (w.size() != 2 || !ParseCount(w[1], 1, rate ? 200 : 256, value)) {
        error = where + (rate ? "rate is \"rate N\", N frames per second 1 to 200"
                              : "max-clients is \"max-clients N\", N from 1 to 256");
        return false;
      }
      (rate ? result.rate : result.maxClients) = value;
    } else if (key == "hello-timeout" || key == "idle-timeout") {
      const bool hello = key == "hello-timeout";
      int ms = 0;
      if (w.size() != 2) {
        error = where + key + " is \"" + key + " SECONDS\", " + (hello ? "0.1 to 60" : "1 to 3600");
        return false;
      }
      if (!ParseSeconds(key, w[1], hello ? 0.1 : 1, hello ? 60 : 3600, ms, error)) {
        error = where + error;
        return false;
      }
      (hello ? result.helloTimeoutMs : result.idleTimeoutMs) = ms;
    } else if (key == "allow") {
      if (w.size() < 2) {
        error = where + "allow is \"allow ADDRESS[/BITS]...\", IPv4 or IPv6";
        return false;
      }
      for (size_t i = 1; i < w.size(); i++) {
        _Network network;
        if (!ParseNetwork(w[i], network)) {
          error = where + "allow \"" + w[i] +
                  "\" is not an address or a range (ADDRESS or ADDRESS/BITS, IPv4 or IPv6)";
          return false;
        }
        result.allow.push_back(network);
      }
    } else if (key == "layout") {
      std::vector<protocol::_Light> made;
      if (!ParseLayout(w, made, error)) {
        error = where + error;
        return false;
      }
      for (const protocol::_Light& light : made) {
        if (!names.insert(light.name).second) {
          error = where + "layout: light name \"" + light.name + "\" is used twice";
          return false;
        }
        if (static_cast<int>(result.lights.size()) >= protocol::kMaxLights) {
          error = where + "more than " + std::to_string(protocol::kMaxLights) + " lights";
          return false;
        }
        result.lights.push_back(light);
      }
    } else if (key == "device") {
      deviceLines.emplace_back(where, w);  // read once every light is known
    } else if (key == "http") {
      if (w.size() != 2 || !ParseHostPort(w[1], result.httpHost, result.httpPort)) {
        error = where + "http is \"http ADDRESS:PORT\", such as 127.0.0.1:8080 or [::]:8080";
        return false;
      }
    } else if (key == "http-names") {
      if (w.size() < 2) {
        error = where +
                "http-names is \"http-names NAME...\", the names browsers reach this "
                "machine by";
        return false;
      }
      result.httpNames.insert(result.httpNames.end(), w.begin() + 1, w.end());
    } else if (key == "http-token") {
      if (w.size() != 2) {
        error = where + "http-token is \"http-token FILE\", a file that holds the token";
        return false;
      }
      // A relative path is the lights file's neighbour.
      const size_t slash = source.rfind('/');
      result.httpToken =
          w[1][0] == '/' || slash == std::string::npos ? w[1] : source.substr(0, slash + 1) + w[1];
    } else if (key == "fade") {
      if (w.size() != 2 || !ParseSecondsUs(w[1], 0, 60, result.fadeUs)) {
        error = where + "fade is \"fade SECONDS\", 0 (cut) to 60";
        return false;
      }
    } else if (key == "fallback") {
      if (!ParseFallback(w, result.fallback, error)) {
        error = where + error;
        return false;
      }
    } else if (key == "blank-after") {
      if (w.size() != 2) {
        error = where + "blank-after is \"blank-after SECONDS\", 0 (never) to 86400";
        return false;
      }
      if (!ParseSeconds(key, w[1], 0, 86400, result.blankAfterMs, error)) {
        error = where + error;
        return false;
      }
    } else if (key == "mqtt") {
      if (result.mqtt.enabled) {
        error = where + "mqtt is given twice";
        return false;
      }
      if (!ParseMqttLine(w, result.mqtt, error)) {
        error = where + error;
        return false;
      }
    } else if (key == "announce") {
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
        error = where + "announce is \"announce on\" or \"announce off\"";
        return false;
      }
      result.announce = w[1] == "on" ? 1 : 0;
    } else {
      error =
          where + "unknown setting \"" + key +
          "\" (settings are light, layout, device, rate, blank-after, hello-timeout, "
          "idle-timeout, max-clients, allow, http, http-names, http-token, fade, fallback, mqtt, "
          "announce)";
      return false;
    }
  }
  if (result.lights.empty()) {
    error = source + ": no lights configured";
    return false;
  }
  std::set<std::string> deviceNames;
  for (const auto& line : deviceLines) {
    _DeviceConfig device;
    if (!ParseDevice(line.second, result.lights, device, error)) {
      error = line.first + error;
      return false;
    }
    if (!deviceNames.insert(device.name).second) {
      error = line.first + "device name \"" + device.name + "\" is used twice";
      return false;
    }
    result.devices.push_back(device);
  }
  result.source = source;
  config = result;
  return true;
}

}  // namespace

bool LoadConfig(const std::string& path, _Config& config, std::string& error) {
  std::string text;
  if (!ReadConfigText(path, text, error))
    return false;
  _Config read;
  if (!ParseConfig(text, path, read, error))
    return false;
  // The secrets it names are read with it, so that a start, a reload and --check each
  // refuse a file whose token or password cannot be had.
  if (!read.httpToken.empty() && !ReadToken(read.httpToken, read.token, error))
    return false;
  if (!read.mqtt.passwordFile.empty() &&
      !ReadPasswordFile(read.mqtt.passwordFile, read.mqtt.password, error))
    return false;
  config = read;
  return true;
}
