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

// Reads one number from the front of `text` as the "%i" conversion does (a sign, 0x for
// hexadecimal, 0 for octal, anything after the number ignored). False, with `value`
// untouched, when there is no number or it lies outside int: such a number would wrap,
// and differently on a 32-bit system.
bool ScanInt(const char* text, int& value);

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
