#pragma once

// The system bus as one non-blocking socket on the server's loop: the connect, the
// EXTERNAL authentication, Hello, method calls whose answers come to a callback, and
// the signals that the match rules asked for. Nothing waits.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbus-message.h"

class CDbusBus {
 public:
  // A kReturn or a kError; a call that the lost link took along gets none.
  using Reply = std::function<void(const _DbusMessage& answer)>;
  using Handler = std::function<void(const _DbusMessage& signal)>;

  CDbusBus() = default;
  ~CDbusBus() { Close(); }
  CDbusBus(const CDbusBus&) = delete;
  CDbusBus& operator=(const CDbusBus&) = delete;

  // Starts connecting to the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the well-known
  // socket); false with why when there is none to connect to.
  bool Open(std::string& error);
  bool IsOpen() const { return m_fd >= 0; }
  // The socket and the events to wait for; -1 while closed.
  int Watch(short& events) const;
  // Reads and writes what is ready and hands on what came; false with why when the link
  // is lost, and then it is closed.
  bool Ready(short revents, std::string& error);
  void Close();

  // Queued until the link is up. `flags` as the message header has them.
  void Call(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& member, const CDbusWriter& args, Reply reply, uint8_t flags = 0);
  // Every signal that comes.
  void OnSignal(Handler handler) { m_onSignal = std::move(handler); }

 private:
  bool Read(std::string& error);
  bool Write(std::string& error);
  bool Authenticated(std::string& error);

  int m_fd = -1;
  bool m_connecting = false;  // the connect is under way
  bool m_open = false;        // authenticated: messages flow
  std::string m_in, m_out;
  std::vector<std::string> m_queued;  // calls made before the authentication ended
  uint32_t m_serial = 0;
  std::map<uint32_t, Reply> m_replies;
  Handler m_onSignal;
};

// The system bus's socket from an address list ("unix:path=/run/dbus/system_bus_socket";
// "unix:abstract=NAME"), the first one of the unix kind; false when there is none.
bool SystemBusSocket(const std::string& addresses, std::string& path, bool& abstract);
