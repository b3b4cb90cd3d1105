#include "flagmanager.h"

#include <unistd.h>

#include <cstring>

#include "util/misc.h"

CArguments::CArguments(int argc, char** argv) : m_argc(argc), m_argv(nullptr) {
  if (m_argc <= 0)
    return;
  m_argv = new char*[m_argc];
  for (int i = 0; i < m_argc; i++) {
    const size_t length = std::strlen(argv[i]);
    m_argv[i] = new char[length + 1];
    std::memcpy(m_argv[i], argv[i], length + 1);
  }
}

CArguments::~CArguments() {
  for (int i = 0; i < m_argc; i++)
    delete[] m_argv[i];
  delete[] m_argv;
}

CFlagManager::CFlagManager()
    : m_showHelp(false),
      m_listOptions(false),
      m_address(nullptr),
      m_port(-1),
      m_priority(128),
      m_fork(false),
      m_sync(false),
      m_optString("p:s:o:lhfy:") {}

void CFlagManager::ParseFlags(int tArgc, char** tArgv) {
  CArguments arguments(tArgc, tArgv);
  opterr = 0;

  int c;
  while ((c = getopt(arguments.m_argc, arguments.m_argv, m_optString.c_str())) != -1) {
    switch (c) {
      case 'h':
        m_showHelp = true;
        return;
      case 'l':
        m_listOptions = true;
        return;
      case 'f':
        m_fork = true;
        break;
      case 'p':
        ParsePriority(optarg);
        break;
      case 's':
        ParseAddress(optarg);
        break;
      case 'o':
        m_options.push_back(optarg);
        break;
      case 'y':
        ParseSync(optarg);
        break;
      case '?':
        ThrowOptionError(optopt);
      default:
        ParseFlagsExtended(arguments.m_argc, arguments.m_argv, c, optarg);
        break;
    }
  }

  PostGetopt(optind, arguments.m_argc, arguments.m_argv);
}

void CFlagManager::ParsePriority(const char* arg) {
  if (!ScanInt(arg, m_priority) || m_priority < 0 || m_priority > 255)
    throw "Wrong option " + std::string(arg) + " for argument -p";
}

void CFlagManager::ParseAddress(const char* arg) {
  const std::string text = arg;
  const size_t colon = text.find(':');
  m_addressText = text.substr(0, colon);
  m_address = m_addressText.c_str();
  if (colon == std::string::npos)
    return;

  const std::string port = text.substr(colon + 1);
  if (!ScanInt(port.c_str(), m_port) || m_port < 0 || m_port > 65535)
    throw "Wrong option " + text + " for argument -s";
}

void CFlagManager::ParseSync(const char* arg) {
  std::string text = arg;
  std::string word;
  if (!GetWord(text, word))
    throw "Wrong value " + std::string(arg) + " for sync mode";

  if (word == "1" || word == "true" || word == "on" || word == "yes") {
    m_sync = true;
  } else if (word == "0" || word == "false" || word == "off" || word == "no") {
    m_sync = false;
  } else {
    int value;
    if (!ScanInt(word.c_str(), value))
      throw "Wrong value " + std::string(arg) + " for sync mode";
    m_sync = value != 0;
  }
}

void CFlagManager::ThrowOptionError(int letter) const {
  const std::string text = ToString(static_cast<char>(letter));
  if (m_optString.find(text + ":") != std::string::npos)
    throw "Option " + text + "requires an argument";
  throw "Unkown option " + text;
}
