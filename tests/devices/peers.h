#pragma once

// The far ends of halovaned's devices in a test: a UDP socket, a TCP listener, a
// pseudo-terminal; and a client that drives the lights with raw protocol lines.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

using Colour = std::array<uint8_t, 3>;
using Colours = std::vector<Colour>;

// A colour for each of `count` lights that differs from light to light, with `seed`
// moving all of them; it also holds bytes a terminal would change (10, 13, 17, 19).
Colours Pattern(size_t count, int seed = 0);
// The bytes a device shows for `colours` through `leds` (light indices) in `order`
// ("rgb", "grb", ...; with w, an RGBW strip whose white is made as `white` says: "off"
// leaves it 0, "min" moves min(r, g, b) out of the colour into it, "add" copies it).
std::string Expected(const Colours& colours, const std::vector<int>& leds,
                     const std::string& order = "rgb", const std::string& white = "min");
std::vector<int> Range(int first, int count);
// `count` lights "l0", "l1", ... for a configuration, and a device's lights= list of them.
std::string Lights(int count);
std::string LightList(const std::vector<int>& leds);
std::string Hex(const std::string& bytes);

// A UDP socket on 127.0.0.1 at a port of the system's choosing.
class CUdpPeer {
 public:
  CUdpPeer();
  ~CUdpPeer();
  int Port() const { return m_port; }
  // The next datagram, or false when none came within `timeoutMs`.
  bool Receive(std::string& datagram, int timeoutMs);
  // Throws away what has arrived.
  void Drain();

 protected:
  explicit CUdpPeer(int fd);
  int m_fd = -1;
  int m_port = 0;
};

// A UDP socket on a port shared with others (the E1.31 port) that joins multicast groups
// and tells each datagram's destination.
class CGroupPeer : public CUdpPeer {
 public:
  explicit CGroupPeer(int port);
  // False with the reason when the machine has no route for the group.
  bool Join(uint32_t group, std::string& error);
  bool Receive(std::string& datagram, uint32_t& destination, int timeoutMs);
};

// A TCP listener on 127.0.0.1; one accepted connection at a time.
class CTcpPeer {
 public:
  explicit CTcpPeer(int receiveBuffer = 0, int backlog = 8);
  ~CTcpPeer();
  int Port() const { return m_port; }
  bool Accept(int timeoutMs);
  // Exactly `size` bytes, or false when they did not come within `timeoutMs`.
  bool Read(size_t size, std::string& bytes, int timeoutMs);
  void CloseConnection();
  void CloseListener();
  // Connections of its own that fill the listener's queue: a connect then gets no answer.
  void Fill();

 private:
  int m_listener = -1;
  int m_fd = -1;
  int m_port = 0;
  std::vector<int> m_fill;
};

// A client that greets and sends frames as protocol lines.
class CFrameClient {
 public:
  bool Connect(int port, size_t lights);
  // Sends a frame and waits for the server's answer; false when none came.
  bool Send(const Colours& colours, bool sync = true);

 private:
  CRawClient m_raw;
};
