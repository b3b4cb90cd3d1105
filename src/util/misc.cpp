/*
 * Reports errors and parses text: GetWord eats a string word by word, and ScanInt turns text into
 * a range-checked int.
 */
#include "util/misc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

void PrintError(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
}

bool GetWord(std::string& data, std::string& word) {
  std::stringstream stream(data);
  if (!(stream >> word)) {
    data.clear();
    return false;
  }

  // For "  rgb 1 0" the word starts at 2, so end is 5 and " 1 0" is kept.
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

bool ScanInt(const char* text, int& value) {
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old ERANGE would reject a good number.
  errno = 0;
  const long long number = std::strtoll(text, &end, 0);
  if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return false;
  value = static_cast<int>(number);
  return true;
}
