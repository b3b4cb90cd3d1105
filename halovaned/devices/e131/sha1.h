#pragma once

// SHA-1, for name-based UUIDs (RFC 4122, version 5); not for anything secret.

#include <cstddef>
#include <cstdint>

void Sha1(const uint8_t* data, size_t size, uint8_t digest[20]);
