/*
 * Reads the command line from left to right into an _Args that already holds the defaults,
 * stopping at the first mistake with a text for the user. Only the form is checked here: file
 * names are stored without opening them. An option given twice keeps its last value.
 */
#include "args.h"

#include "address.h"

// On false, `args` may already hold the values read before the mistake.
bool ParseArgs(int argc, char** argv, _Args& args, std::string& error) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      // Reading goes on after this, so a bad argument behind --help is still an error.
      args.help = true;
    } else if (a == "--preview") {
      args.preview = true;
    } else if (a == "--check") {
      args.check = true;
    } else if (a == "--config" || a == "--listen" || a == "--record" || a == "--http" ||
               a == "--state") {
      if (!hasValue) {
        error = a + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like: \"--config --check\" names a file
      // called --check.
      const std::string value = argv[++i];
      // An empty address is left to ParseHostPort, whose failure gives the message that shows the
      // expected form.
      if (value.empty() && a != "--listen" && a != "--http") {
        error = a + " \"\": the file name is empty";
        return false;
      }
      if (a == "--config") {
        args.config = value;
      } else if (a == "--record") {
        args.record = value;
      } else if (a == "--state") {
        args.state = value;
      } else if (a == "--http") {
        if (!ParseHostPort(value, args.httpHost, args.httpPort)) {
          error = "--http \"" + value + "\": expected ADDRESS:PORT, PORT 0 to 65535";
          return false;
        }
      } else if (!ParseHostPort(value, args.host, args.port)) {
        error = "--listen \"" + value + "\": expected ADDRESS:PORT, PORT 0 to 65535";
        return false;
      }
    } else {
      error = "unknown argument \"" + a + "\"";
      return false;
    }
  }
  return true;
}

// The defaults are written out here as plain text. The address repeats _Args::host, so a change
// there has to be made here too.
const char* HelpText() {
  return "usage: halovaned [--config FILE] [--listen ADDRESS:PORT] [--http ADDRESS:PORT]\n"
         "                 [--record FILE] [--state FILE] [--preview] [--check] [--help]\n"
         "\n"
         "The light server: clients send the colours of their lights, the one with the\n"
         "lowest priority number drives them.\n"
         "\n"
         "  --config FILE          the lights (default: lights.conf next to this program,\n"
         "                         then the one installed with it)\n"
         "  --listen ADDRESS:PORT  where clients connect (default 127.0.0.1:24817; port 0\n"
         "                         lets the system choose); for the LAN 0.0.0.0:24817 or\n"
         "                         [::]:24817, with an allow line in the lights file\n"
         "  --http ADDRESS:PORT    the web view of the lights, for a browser (default: the\n"
         "                         lights file's http line, else off); as for --listen,\n"
         "                         browsers of other machines need an allow line\n"
         "  --record FILE          append one JSON line per output frame\n"
         "  --state FILE           keep power, brightness and lasting colours and effects\n"
         "                         there, over a restart\n"
         "  --preview              draw the lights in this terminal\n"
         "  --check                read the configuration, say what is wrong, and end:\n"
         "                         0 when it is good, 1 when not\n"
         "  --help                 this text\n";
}
