#pragma once

// The Avahi daemon through its D-Bus interface, on the server's loop: whether it runs
// and is ready (its host name established), calls to it, and its signals. What uses it
// (the announcement, the browse of the LAN's services) acts once it is ready and
// forgets what it made there when it goes. A daemon that starts later, or comes
// back, is found; a lost bus is tried again every 10 s.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "dbus-bus.h"

extern const char* const kAvahi;  // the daemon's bus name and interfaces' stem

class CAvahiClient {
 public:
  struct _Events {
    std::function<void()> ready;
    // Not ready any more; `gone`: the daemon went, and with it all that was made there.
    std::function<void(bool gone)> unready;
    std::function<void()> waiting;                           // no daemon on the bus
    std::function<void(const std::string& why)> failed;      // one there, of no use
    std::function<void(const _DbusMessage& signal)> signal;  // the daemon's others
  };

  explicit CAvahiClient(_Events events) : m_events(std::move(events)) {}
  void Start(int64_t nowUs);
  int Watch(short& events) const { return m_bus.Watch(events); }
  void Ready(short revents, int64_t nowUs);
  int64_t Service(int64_t nowUs);

  // A call to the daemon, which never starts it.
  void Call(const std::string& path, const std::string& interface, const std::string& member,
            const CDbusWriter& args, CDbusBus::Reply reply);
  // The daemon's host name, once ready.
  const std::string& HostName() const { return m_hostName; }

 private:
  void Opened();
  void AskState();
  void State(int32_t state);
  void Signal(const _DbusMessage& signal);
  void Lost(const std::string& why, int64_t nowUs);

  _Events m_events;
  CDbusBus m_bus;
  bool m_ready = false;
  std::string m_hostName;
  int64_t m_retryUs = -1;
};

// The text of an error answer: its name, and its message where it has one.
std::string DbusErrorText(const _DbusMessage& answer);
