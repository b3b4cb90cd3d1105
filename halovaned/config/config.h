#pragma once

// The server's configuration file: its lights, its output rate and its limits, and the
// devices it drives.

#include <string>
#include <vector>

#include "allow.h"
#include "devices/device-config.h"
#include "fallback.h"
#include "mqtt/mqtt-config.h"
#include "protocol.h"

struct _Config {
  std::string source;  // the file it was read from
  std::vector<protocol::_Light> lights;
  int rate = 25;              // output frames per second when the driver is not in sync
  int helloTimeoutMs = 5000;  // a new client must greet within this
  int idleTimeoutMs = 30000;  // a client silent for this long is let go
  int maxClients = 32;
  std::vector<_Network> allow;         // clients served besides this machine's
  std::string httpHost;                // the web view's address
  int httpPort = -1;                   // -1: no web view
  std::vector<std::string> httpNames;  // host names the web view answers to besides its own
  std::string httpToken;               // the file of the token commands need; empty: none
  std::string token;                   // what that file holds, read by LoadConfig

  std::vector<_DeviceConfig> devices;
  int blankAfterMs = 10000;  // devices go black when no client has sent for this long; 0: never

  int64_t fadeUs = 400000;  // a change of source, power or brightness cross-fades this long
  _FallbackConfig fallback;
  _MqttConfig mqtt;   // home automation; not enabled without an mqtt line
  int announce = -1;  // announced on the LAN (mDNS): -1 where the build can, 0 off, 1 on
};

// Reads the file, and the token and the MQTT password of the files it names; false with
// "FILE:LINE: problem" (or "FILE: problem", or what is wrong with such a file).
bool LoadConfig(const std::string& path, _Config& config, std::string& error);
// The same for text already read, `source` naming it in errors; no other file is read.
bool ParseConfig(const std::string& text, const std::string& source, _Config& config,
                 std::string& error);
// The same with every line that is wrong, each as "FILE:LINE: problem".
bool ParseConfig(const std::string& text, const std::string& source, _Config& config,
                 std::vector<std::string>& messages);
// The words of a line of the file, its comment left out.
std::vector<std::string> ConfigWords(const std::string& line);
// The lights file's text; false with "FILE: problem".
bool ReadConfigText(const std::string& path, std::string& text, std::string& error);

// Where the configuration is looked for without --config: next to the binary (a build
// tree), then, for a binary installed in PREFIX/bin, PREFIX/etc/halovane (/etc/halovane
// for the prefix /usr) and the example in PREFIX/share/halovaned.
std::vector<std::string> DefaultConfigPaths();
// The same for a binary at `exe`.
std::vector<std::string> ConfigPathsFor(const std::string& exe);
