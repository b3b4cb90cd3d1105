#pragma once

// Pieces of JSON text. Strings that come from outside (a device's error, a name in the
// lights file) may hold anything: what is not valid UTF-8 becomes U+FFFD.

#include <string>

// `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, const std::string& text);
// A number with one decimal, as "25.0".
void AppendJsonTenths(std::string& out, double value);
// Millionths as a fraction with at most six decimals: 250000 as "0.25".
void AppendJsonMillionths(std::string& out, int millionths);
