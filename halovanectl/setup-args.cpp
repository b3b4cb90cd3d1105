#include "setup-args.h"

#include <cstdlib>

namespace {

// A number as C reads it, whole: how far it may go is the core's to say.
bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && text.find_first_not_of("0123456789.-") == std::string::npos;
}

}  // namespace

bool IsSetupCommand(const std::string& name) {
  return name == "locate" || name == "pattern" || name == "calibrate";
}

bool ParseSetupArgs(const std::vector<std::string>& words, _Command& c, std::string& error) {
  const std::string& name = c.command;
  if (words.empty()) {
    error = name == "locate"    ? "locate needs a light's name (halovanectl status lists them)"
            : name == "pattern" ? "pattern needs white, red, green, blue, ramp or off"
                                : "calibrate needs a device's name";
    return false;
  }
  c.name = words[0];
  c.seconds = name == "locate" ? kLocateSeconds : kPatternSeconds;
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    const size_t equals = w.find('=');
    double value = 0;
    if (name != "calibrate" && w == "-t") {
      if (i + 1 >= words.size() || !ParseNumber(words[i + 1], c.seconds)) {
        error = "-t needs a number of seconds (0 ends it at once)";
        return false;
      }
      i++;
    } else if (name == "calibrate" && equals != std::string::npos &&
               std::string(" red green blue gamma min ").find(" " + w.substr(0, equals) + " ") !=
                   std::string::npos &&
               ParseNumber(w.substr(equals + 1), value)) {
      c.values.emplace_back(w.substr(0, equals), value);
    } else {
      error = name + ": unexpected \"" + w + "\"" +
              (name == "calibrate" ? " (keys are red=, green=, blue=, gamma= and min=)" : "");
      return false;
    }
  }
  return CheckCommand(c, error);
}

bool ParseConfigArgs(const std::vector<std::string>& words, _ConfigArgs& args, std::string& error) {
  if (words.size() == 1 && words[0] == "get") {
    args.action = "get";
    return true;
  }
  if (words.size() == 2 && words[0] == "put") {
    args.action = "put";
    args.file = words[1];
    return true;
  }
  error = "config takes get, or put and a file (- for standard input)";
  return false;
}

bool ParseHueArgs(const std::vector<std::string>& words, _Command& c, std::string& error) {
  if (words.size() != 2 || (words[0] != "pair" && words[0] != "areas")) {
    error = "hue takes pair BRIDGE or areas BRIDGE";
    return false;
  }
  c.action = words[0];
  c.bridge = words[1];
  return CheckCommand(c, error);
}
