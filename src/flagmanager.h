#pragma once

#include <string>
#include <vector>

// An owned deep copy of an argument vector, so getopt may reorder it freely.
class CArguments {
 public:
  CArguments(int argc, char** argv);
  ~CArguments();
  CArguments(const CArguments&) = delete;
  CArguments& operator=(const CArguments&) = delete;

  int m_argc;
  char** m_argv;
};

// The settings any client of the light server needs, read from the command line.
// Letters it does not know itself go to ParseFlagsExtended of the subclass.
class CFlagManager {
 public:
  CFlagManager();

  virtual void PrintHelpMessage() {}
  virtual void ParseFlagsExtended(int& argc, char**& argv, int& c, char*& optarg) {
    (void)argc, (void)argv, (void)c, (void)optarg;
  }
  virtual void PostGetopt(int optind, int argc, char** argv) {
    (void)optind, (void)argc, (void)argv;
  }

  // Throws the finished message as a std::string when an option is wrong.
  void ParseFlags(int tArgc, char** tArgv);

  void PrintHalovaneOptions();
  void ParseHalovaneOptions(void* halovane);

  bool m_showHelp;
  bool m_listOptions;
  const char* m_address;
  int m_port;
  int m_priority;
  bool m_fork;
  bool m_sync;
  std::string m_optString;
  std::string m_addressText;
  std::vector<std::string> m_options;

 private:
  void ParsePriority(const char* arg);
  void ParseAddress(const char* arg);
  void ParseSync(const char* arg);
  [[noreturn]] void ThrowOptionError(int letter) const;
};
