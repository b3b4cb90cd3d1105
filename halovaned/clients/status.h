#pragma once

// What the server is doing, for the web view: taken when a browser asks and once a
// second, never once a frame.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol.h"

struct _ClientStatus {
  uint64_t serial = 0;  // tells clients apart across looks
  std::string address;
  int priority = 128;
  bool driving = false;
  bool sync = true;
  uint64_t frames = 0;  // sent since it connected
};

struct _DeviceStatus {
  std::string name, type, target;
  std::string state;  // as logged; empty before the first
  bool failing = false;
  std::string lastError;
};

struct _Status {
  std::string address;                 // where light clients connect
  int rate = 0;                        // the output rate when the driver is not in sync
  std::vector<_ClientStatus> clients;  // greeted ones, in order of arrival
  std::vector<_DeviceStatus> devices;
  std::vector<protocol::_Rgb> colours;  // the driver's last frame; empty for none
};

class CStatusSource {
 public:
  virtual ~CStatusSource() = default;
  virtual void Status(_Status& status) const = 0;
};
