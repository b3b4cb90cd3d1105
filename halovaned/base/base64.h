#pragma once

// Base64 (RFC 4648, with padding): a lights file's bytes, whatever they are, in the
// printable lines of the light protocol.

#include <string>

std::string Base64(const std::string& bytes);
// False for text that is not base64.
bool FromBase64(const std::string& text, std::string& bytes);
