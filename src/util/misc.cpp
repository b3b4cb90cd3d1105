#include "util/misc.h"

#include <cstdio>

void PrintError(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
}

bool GetWord(std::string& data, std::string& word) {
  std::stringstream stream(data);
  if (!(stream >> word)) {
    data.clear();
    return false;
  }

  size_t end = data.find(word) + word.length();
  if (end >= data.length()) {
    data.clear();
    return true;
  }

  data = data.substr(end);
  std::stringstream rest(data);
  std::string next;
  if (!(rest >> next))
    data.clear();
  return true;
}
