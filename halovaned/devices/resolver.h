#pragma once

// Looks a device's host up without holding up the server: an address written as
// numbers at once, a name on a thread of its own.

#include <sys/socket.h>

#include <memory>
#include <string>

struct _Address {
  sockaddr_storage storage;
  socklen_t size = 0;
  std::string text;  // "ADDRESS:PORT"

  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int Family() const { return storage.ss_family; }
};

class CResolver {
 public:
  enum EResult { kBusy, kDone, kFailed };

  CResolver(const std::string& host, int port, int socketType);
  ~CResolver();
  // Starts a look-up unless one is under way.
  void Start();
  // kDone with the address, kFailed with the reason (and the next Start looks again).
  EResult Result(_Address& address, std::string& error);

  struct _Lookup;

 private:
  std::string m_host;
  int m_port;
  int m_socketType;
  std::shared_ptr<_Lookup> m_lookup;
};
