#pragma once

// What the server is doing, for the web view: taken when a browser asks and once a
// second, never once a frame.

#include <cstdint>
#include <string>
#include <utility>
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
  bool enabled = true;      // a disabled device gets no frames
  bool network = false;     // the counters below mean something
  uint64_t framesSent = 0;  // since the server started
  uint64_t sendErrors = 0;
  uint64_t reconnects = 0;
  // The calibration in force: the line's, or what the calibrate command set since.
  double gains[3] = {1, 1, 1};
  double gamma = 1;
  int min = 0;
};

// A source of colours: a client of the light protocol, or one the server holds itself.
struct _SourceStatus {
  std::string kind;  // "client", "colour", "effect", "locate", "pattern" or "fallback"
  std::string name;  // client: its address; colour: rrggbb; effect, locate, pattern: its name
  int priority = 128;
  double secondsLeft = -1;  // -1: no time limit
  bool winning = false;
  std::vector<std::pair<std::string, std::string>> params;  // effect: in force, as text
};

struct _EffectParamInfo {
  std::string name;
  std::string kind;         // "colour" (rrggbb or a colour name), "seconds" or "number"
  std::string value;        // the default, as text
  double min = 0, max = 0;  // for seconds and number
  const char* unit = "";    // what they count, after the range: "seconds", "turns a minute"
};

struct _EffectInfo {
  std::string name;
  std::vector<_EffectParamInfo> params;
};

struct _ControlStatus {
  bool power = true;
  int brightness = 100;                // per cent
  std::string winner;                  // the winning source, as `_SourceStatus::kind`; empty: none
  std::vector<_SourceStatus> sources;  // every source, the winner first
  bool fallbackShowing = false;
  std::string fallbackShow;  // "off", "colour:rrggbb" or "effect:NAME"
  double fallbackAfter = 60;
  std::vector<_EffectInfo> effects;
  // Home automation: empty when not configured.
  std::string mqtt;  // "connected to HOST:PORT" or why not
};

// A service of the LAN that the server found by mDNS, resolved.
struct _FoundService {
  std::string kind;  // "wled" (a WLED controller) or "hue" (a Hue bridge)
  std::string name, host, address;
  int port = 0;
};

// The browse of the LAN for WLED controllers and Hue bridges.
struct _DiscoveryStatus {
  bool available = false;  // whether this build browses; no output says so where not
  std::string state = "this halovaned was built without the browse of the LAN";
  std::vector<_FoundService> found;

  // Those of one kind: "hue" for the bridges.
  std::vector<_FoundService> Of(const std::string& kind) const {
    std::vector<_FoundService> out;
    for (const _FoundService& f : found)
      if (f.kind == kind)
        out.push_back(f);
    return out;
  }
};

struct _Status {
  std::string address;  // where light clients connect
  // The lights file, and whether a change from the page or halovanectl can be written
  // there (why not, when not).
  std::string configPath;
  bool configWritable = false;
  std::string configWhy;
  int rate = 0;                        // the output rate when the driver is not in sync
  std::vector<_ClientStatus> clients;  // greeted ones, in order of arrival
  std::vector<_DeviceStatus> devices;
  std::vector<protocol::_Rgb> colours;  // the driver's last frame; empty for none
  _ControlStatus control;
  _DiscoveryStatus discovery;
};

class CStatusSource {
 public:
  virtual ~CStatusSource() = default;
  virtual void Status(_Status& status) const = 0;
};
