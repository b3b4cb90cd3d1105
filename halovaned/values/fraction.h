#pragma once

// Fractions of the picture as the configuration writes them.

#include <string>

// A fraction 0 to 1 with at most six decimals, as millionths; exact, in any locale.
bool ParseFraction(const std::string& text, int& millionths);
