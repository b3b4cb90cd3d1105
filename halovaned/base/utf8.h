#pragma once

// UTF-8 as the server reads it from files, requests and brokers: only well-formed
// sequences count, never an overlong form, a surrogate or a code point past U+10FFFF.

#include <cstddef>
#include <string>

// The code point of the sequence at `at` and its length, or 0 when none starts there.
size_t DecodeUtf8(const std::string& s, size_t at, unsigned& code);
