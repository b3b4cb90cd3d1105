#pragma once

#include <sstream>
#include <string>

// Writes "ERROR: ", the message and a newline to standard error.
void PrintError(const std::string& message);

// Takes the first whitespace-delimited word off the front of `data`. Afterwards `data`
// holds what followed the word (starting with the whitespace after it), or is empty
// when only whitespace followed. Returns false, with `data` emptied, when there was no
// word at all.
bool GetWord(std::string& data, std::string& word);

// The value as a stream writes it, read back as one word.
template <typename T>
std::string ToString(T value) {
  // The mode named: the constructor without one is newer than a receiver's libstdc++.
  std::stringstream stream(std::ios_base::in | std::ios_base::out);
  stream << value;
  std::string word;
  stream >> word;
  return word;
}
