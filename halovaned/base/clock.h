#pragma once

#include <cstdint>

// The monotonic clock in microseconds, as the server's loop keeps time.
int64_t MonotonicUs();
