#pragma once

// The words of a header line or a file's line as they are compared: in ASCII lower case,
// and without the blanks around them.

#include <string>

std::string Lower(std::string text);
// `text` without the `blanks` at either end.
std::string Trim(const std::string& text, const char* blanks = " \t");
