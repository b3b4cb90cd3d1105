#pragma once

// "ADDRESS:PORT" as the command line and the lights file write it: an IPv4 address or
// name, or an IPv6 address in brackets, and a port 0 to 65535.

#include <string>

// False for anything else; the host without its brackets.
bool ParseHostPort(const std::string& text, std::string& host, int& port);
// The address alone, as logs name a peer: "[::1]" of "[::1]:8080"; the text as it is
// without a ':'.
std::string WithoutPort(const std::string& addressPort);
