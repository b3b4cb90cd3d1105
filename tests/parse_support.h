#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "flagmanager.h"

// Runs ParseFlags on a command line given as words after the program name. getopt
// keeps process-wide state, so every parse starts it afresh. Returns the thrown
// message, or an empty string when nothing was thrown.
inline std::string Parse(CFlagManager& manager, const std::vector<std::string>& words) {
  std::vector<std::string> storage = {"halovane-grab"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);

  optind = 0;
  try {
    manager.ParseFlags(static_cast<int>(storage.size()), argv.data());
  } catch (const std::string& message) {
    return message;
  }
  return "";
}
