/*
 * Turns the server's command line into its settings and supplies the help text. ParseArgs goes
 * through the words once and writes into the caller's struct, so options not given keep their
 * defaults and a repeated option takes its last value.
 */
#include "args.h"

#include "protocol.h"

namespace {

bool SplitAddress(const std::string& text, std::string& host, int& port) {
  // The last colon separates the port, so that those inside an IPv6 address stay with the host:
  // "[::1]:8080" splits into "[::1]" and "8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  long long p = 0;
  if (!protocol::ParseInt(text.substr(colon + 1), 0, 65535, p))
    return false;
  host = text.substr(0, colon);
  // The brackets only mark where the address ends, so the host is stored as "::1". The size test
  // leaves a bare "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  port = static_cast<int>(p);
  return true;
}

}  // namespace

bool ParseArgs(int argc, char** argv, _Args& args, std::string& error) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a wrong argument later in the line is still an error.
      args.help = true;
    } else if (a == "--preview") {
      args.preview = true;
    } else if (a == "--config" || a == "--listen" || a == "--record") {
      if (!hasValue) {
        error = a + " needs a value";
        return false;
      }
      // Moves i on to the value, so the loop does not read it as an option.
      const std::string value = argv[++i];
      // An empty --listen is let through here because SplitAddress refuses it, with a message that
      // shows the expected form.
      if (value.empty() && a != "--listen") {
        error = a + " \"\": the file name is empty";
        return false;
      }
      if (a == "--config") {
        args.config = value;
      } else if (a == "--record") {
        args.record = value;
      } else if (!SplitAddress(value, args.host, args.port)) {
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

const char* HelpText() {
  return "usage: halovaned [--config FILE] [--listen ADDRESS:PORT] [--record FILE] [--preview]\n"
         "                 [--help]\n"
         "\n"
         "The light server: clients send the colours of their lights, the one with the\n"
         "lowest priority number drives them.\n"
         "\n"
         "  --config FILE          the lights (default: lights.conf next to this program,\n"
         "                         then the one installed with it)\n"
         "  --listen ADDRESS:PORT  where clients connect (default 127.0.0.1:24817; port 0\n"
         "                         lets the system choose)\n"
         "  --record FILE          append one JSON line per output frame\n"
         "  --preview              draw the lights in this terminal\n"
         "  --help                 this text\n";
}
