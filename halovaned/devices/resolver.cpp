/*
 * Turns a host and port into a socket address without making the caller wait for the name service.
 * Start first tries the host as a numeric address on the calling thread, and only when that fails
 * hands a _Lookup to a detached thread. The outcome is stored in that shared _Lookup under its
 * mutex, where Result polls for it. Resolver and thread each hold a reference, so either may go
 * first.
 */
#include "resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>

#include <cstring>
#include <mutex>

#include "net.h"

struct CResolver::_Lookup {
  std::mutex mutex;
  bool done = false;
  bool ok = false;
  _Address address;
  std::string error;
  // What the thread looks up; it holds the look-up alive while it runs.
  std::string host;
  int port = 0, socketType = 0;
  std::shared_ptr<_Lookup> self;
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
  // Only the first address found is used, the rest of the list is freed with it; sockaddr_storage
  // is large enough for either IP family.
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.size = found->ai_addrlen;
  address.text = AddressText(found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

// The look-up's own thread, detached: a name service that takes its time holds up no one.
void* LookUpThread(void* argument) {
  CResolver::_Lookup* lookup = static_cast<CResolver::_Lookup*>(argument);
  _Address address;
  std::string error;
  const bool ok = LookUp(lookup->host, lookup->port, lookup->socketType, false, address, error);
  // Declared outside the locked block on purpose: if self is the last reference, the _Lookup and
  // its mutex are destroyed only after the lock on that mutex is released.
  std::shared_ptr<CResolver::_Lookup> keep;
  {
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->ok = ok;
    lookup->address = address;
    lookup->error = error;
    lookup->done = true;
    keep.swap(lookup->self);
  }
  return nullptr;
}

bool StartThread(CResolver::_Lookup* lookup) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, LookUpThread, lookup) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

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
  // A failure here only means that the host is not numeric, so its error is dropped and the name
  // goes to the thread.
  if (LookUp(m_host, m_port, m_socketType, true, address, error)) {
    lookup->done = lookup->ok = true;
    lookup->address = address;
    return;
  }
  lookup->host = m_host;
  lookup->port = m_port;
  lookup->socketType = m_socketType;
  // From here the look-up owns itself, so it survives the resolver being destroyed; the thread
  // ends this cycle when it is done.
  lookup->self = lookup;
  if (!StartThread(lookup.get())) {
    // No thread will break the cycle, so it is broken here, or the look-up would leak.
    lookup->self.reset();
    lookup->done = true;
    lookup->error = "cannot resolve " + m_host + ": no thread to look it up on";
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
