#include "command-line.h"

#include <cstdlib>
#include <vector>

#include "colour-names.h"
#include "command.h"
#include "protocol.h"
#include "setup-args.h"

namespace {

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT".
bool ParseServer(const std::string& text, std::string& host, int& port) {
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close == 1)
      return false;
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
      return false;
    portText = rest.empty() ? "" : rest.substr(1);
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
      return false;  // a bare IPv6 address: it needs brackets before a port
    host = text.substr(0, colon);
    if (colon != std::string::npos && (portText = text.substr(colon + 1)).empty())
      return false;
  }
  if (host.empty())
    return false;
  long long value = port;
  if (!portText.empty() && !protocol::ParseInt(portText, 1, 65535, value))
    return false;
  port = static_cast<int>(value);
  return true;
}

// A plain number: how far it may go is the core's to say.
bool ParseSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && !*end && text.find_first_not_of("0123456789.") == std::string::npos;
}

// A whole number that fits an int: how far it may go is the core's to say.
bool ParseWhole(const std::string& text, int& value) {
  long long v = 0;
  if (!protocol::ParseInt(text, -1000000000, 1000000000, v))
    return false;
  value = static_cast<int>(v);
  return true;
}

std::string NameList() {
  std::string names;
  for (const auto& n : ColourNames())
    names += (names.empty() ? "" : ", ") + n.first;
  return names;
}

// Options go anywhere on the line, as users type them (`status --json`): -s, --json and
// --help are taken wherever they stand, and -p and -t with their values go after the
// command's other words, where the command reads them. After "--" every word is the
// command's. Into `words`, room for twice argc: how many there are, or -1.
int TakeOptions(int argc, char** argv, _CtlArgs& args, std::vector<char*>& words,
                std::string& error) {
  int n = 0, last = argc;  // the words from the front, -p and -t from argc on
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (!options) {
      words[n++] = argv[i];
    } else if (a == "--") {
      options = false;
    } else if (a == "-h" || a == "--help") {
      args.help = true;
    } else if (a == "--json") {
      args.json = true;
    } else if (a == "-s") {
      if (i + 1 >= argc || !ParseServer(argv[i + 1], args.host, args.port)) {
        error = "-s needs HOST[:PORT] (an IPv6 address in brackets), PORT 1 to 65535";
        return -1;
      }
      i++;
    } else if ((a == "-p" || a == "-t") && i + 1 < argc) {
      words[last++] = argv[i++];
      words[last++] = argv[i];
    } else {
      words[n++] = argv[i];
    }
  }
  for (int k = argc; k < last; k++)
    words[n++] = words[k];
  return n;
}

// The command and its words, from argv[0] on.
bool ParseCommand(int argc, char** argv, _CtlArgs& args, std::string& error) {
  if (argc == 0) {
    error = "no command given";
    return false;
  }
  int i = 0;
  _Command& c = args.command;
  c.command = argv[i++];
  const std::string& name = c.command;
  const bool plain = name == "status" || name == "on" || name == "off" || name == "toggle" ||
                     name == "effects" || name == "reload";
  if (plain) {
    if (i < argc) {
      error = name + " takes nothing more, not \"" + argv[i] + "\"";
      return false;
    }
    return true;
  }
  if (name == "brightness") {
    if (i + 1 != argc || !ParseWhole(argv[i], c.percent)) {
      error = "brightness takes one whole number of per cent, 0 to 100";
      return false;
    }
    return CheckCommand(c, error);
  }
  if (IsSetupCommand(name) || name == "config" || name == "hue") {
    const std::vector<std::string> rest(argv + i, argv + argc);
    if (name == "hue")
      return ParseHueArgs(rest, c, error);
    return name == "config" ? ParseConfigArgs(rest, args.config, error)
                            : ParseSetupArgs(rest, c, error);
  }
  if (name == "device") {
    const std::string state = i + 2 == argc ? argv[i + 1] : "";
    if (i + 2 != argc || (state != "on" && state != "off")) {
      error = "device takes a device's name and on or off";
      return false;
    }
    c.name = argv[i];
    c.enable = state == "on";
    return CheckCommand(c, error);
  }
  const bool sourced = name == "colour" || name == "color" || name == "effect";
  // Every other known command is read above: the core names the known ones.
  if (!sourced && name != "clear")
    return CheckCommand(c, error);
  if (name == "color")
    c.command = "colour";
  if (sourced) {
    if (i >= argc) {
      error = name + (name == "effect" ? " needs the effect's name (halovanectl effects lists them)"
                                       : " needs RRGGBB or a colour name");
      return false;
    }
    const std::string what = argv[i++];
    if (c.command == "colour") {
      if (!ParseColour(what, c.rgb)) {
        error = "colour \"" + what + "\" is neither six hex digits RRGGBB nor a colour name";
        return false;
      }
    } else {
      c.name = what;
    }
  } else {
    c.priority = -1;
  }
  for (; i < argc; i++) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-p") {
      if (!hasValue || !ParseWhole(argv[i + 1], c.priority)) {
        error = "-p needs a priority, 0 to " + std::to_string(kMaxPriority);
        return false;
      }
      i++;
    } else if (a == "-t" && sourced) {
      if (!hasValue || !ParseSeconds(argv[i + 1], c.seconds)) {
        error = "-t needs a time limit in seconds (0: none)";
        return false;
      }
      i++;
    } else if (c.command == "effect" && a.find('=') != std::string::npos && a[0] != '=') {
      const size_t equals = a.find('=');
      c.params.emplace_back(a.substr(0, equals), a.substr(equals + 1));
    } else {
      error = name + ": unexpected \"" + a + "\"";
      return false;
    }
  }
  return CheckCommand(c, error);
}

}  // namespace

std::string CtlUsage() {
  const std::string priority = std::to_string(_Command().priority);
  return "usage: halovanectl [-s HOST[:PORT]] [--json] COMMAND (options anywhere on the line)\n"
         "\n"
         "  status                         power, brightness, the sources, the devices\n"
         "  on | off | toggle              the power of the lights\n"
         "  brightness PERCENT             0 to 100\n"
         "  colour [#]RRGGBB|NAME [-p PRIORITY] [-t SECONDS]\n"
         "                                 show one colour (priority " +
         priority +
         " unless given)\n"
         "  effect NAME [-p PRIORITY] [-t SECONDS] [KEY=VALUE]...\n"
         "                                 run an effect\n"
         "  effects                        the effects and their keys\n"
         "  clear [-p PRIORITY]            end the colour or effect at PRIORITY, or all\n"
         "  reload                         read the lights file again\n"
         "  device NAME on|off             let one device show the lights, or not\n"
         "  locate LIGHT [-t SECONDS]      that light white, every other black, above every\n"
         "                                 source (5 s unless given; 0 ends it)\n"
         "  pattern white|red|green|blue|ramp|off [-t SECONDS]\n"
         "                                 a test pattern above every source (60 s)\n"
         "  calibrate DEVICE [red=G] [green=G] [blue=G] [gamma=X] [min=N]\n"
         "                                 a device's calibration, at once and not saved\n"
         "  config get                     print the lights file\n"
         "  config put FILE                check FILE and write it as the lights file\n"
         "  hue pair BRIDGE[:PORT]         pair the server with a Hue bridge (press its button)\n"
         "  hue areas BRIDGE[:PORT]        a paired bridge's entertainment areas\n"
         "\n"
         "  -s HOST[:PORT]  the server (default 127.0.0.1:" +
         std::to_string(protocol::kDefaultPort) +
         ")\n"
         "  --json          print the server's state as one JSON object\n"
         "\n"
         "Colour names: " +
         NameList() +
         ".\n"
         "Exit status: 0 done, 1 refused by the server, 2 usage error, 3 server not reachable.\n";
}

bool ParseCtlArgs(int argc, char** argv, _CtlArgs& args, std::string& error) {
  std::vector<char*> words(2 * static_cast<size_t>(argc));
  const int n = TakeOptions(argc, argv, args, words, error);
  return n >= 0 && (args.help || ParseCommand(n, words.data(), args, error));
}
