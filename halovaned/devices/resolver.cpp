#include "resolver.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

struct CResolver::_Lookup {
  std::mutex mutex;
  bool done = false;
  bool ok = false;
  _Address address;
  std::string error;
};

namespace {

// The one call that may wait for the name service; `numeric` keeps it from asking.
bool LookUp(const std::string& host, int port, int socketType, bool numeric, _Address& address,
            std::string& error) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (result != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(result);
    return false;
  }
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.size = found->ai_addrlen;
  address.text = AddressText(found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

}  // namespace

std::string AddressText(const sockaddr* address, socklen_t size) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (getnameinfo(address, size, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  if (address->sa_family == AF_INET6)
    return std::string("[") + host + "]:" + service;
  return std::string(host) + ":" + service;
}

CResolver::CResolver(const std::string& host, int port, int socketType)
    : m_host(host), m_port(port), m_socketType(socketType) {}

// A look-up still under way finishes on its own thread and is forgotten.
CResolver::~CResolver() = default;

void CResolver::Start() {
  if (m_lookup) {
    std::lock_guard<std::mutex> lock(m_lookup->mutex);
    if (!m_lookup->done)
      return;
  }
  std::shared_ptr<_Lookup> lookup = std::make_shared<_Lookup>();
  m_lookup = lookup;
  _Address address;
  std::string error;
  if (LookUp(m_host, m_port, m_socketType, true, address, error)) {
    lookup->done = lookup->ok = true;
    lookup->address = address;
    return;
  }
  const std::string host = m_host;
  const int port = m_port, socketType = m_socketType;
  try {
    std::thread([lookup, host, port, socketType] {
      _Address a;
      std::string e;
      const bool ok = LookUp(host, port, socketType, false, a, e);
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->ok = ok;
      lookup->address = a;
      lookup->error = e;
      lookup->done = true;
    }).detach();
  } catch (const std::system_error&) {
    lookup->done = true;
    lookup->error = "cannot resolve " + host + ": no thread to look it up on";
  }
}

CResolver::EResult CResolver::Result(_Address& address, std::string& error) {
  if (!m_lookup)
    return kFailed;
  std::lock_guard<std::mutex> lock(m_lookup->mutex);
  if (!m_lookup->done)
    return kBusy;
  if (!m_lookup->ok) {
    error = m_lookup->error;
    return kFailed;
  }
  address = m_lookup->address;
  return kDone;
}
