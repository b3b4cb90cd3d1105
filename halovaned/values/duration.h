#pragma once

// Times as the configuration writes them: seconds ("2", "0.5", "2s") or milliseconds
// ("500ms"), exact, in any locale.

#include <cstdint>
#include <string>

// Seconds with at most six decimals and an optional "s", or whole milliseconds with
// "ms", as microseconds; false for anything else (a negative number, another unit).
bool ParseDuration(const std::string& text, int64_t& us);
