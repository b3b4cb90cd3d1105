#include "address.h"

#include "protocol.h"

bool ParseHostPort(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  long long p = 0;
  if (!protocol::ParseInt(text.substr(colon + 1), 0, 65535, p))
    return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  port = static_cast<int>(p);
  return true;
}

std::string WithoutPort(const std::string& addressPort) {
  return addressPort.substr(0, addressPort.rfind(':'));
}
