#pragma once

// What pairing with a Hue bridge leaves: the application key of its CLIP API, the client
// key of its entertainment stream, the application id the stream names, and the
// fingerprint of the certificate it showed. Kept in a file of their own in the server's
// state folder, readable by the server alone; never logged, never in the state.

#include <string>
#include <vector>

struct _HueKeys {
  std::string bridge;          // "HOST:PORT", "[IPV6]:PORT": as BridgeName gives it
  std::string applicationKey;  // hue-application-key
  std::string clientKey;       // 32 hex digits: the stream's pre-shared key
  std::string applicationId;   // hue-application-id: the stream's PSK identity
  std::string certificate;     // the SHA-256 of its certificate, in hex
};

// The name a bridge's keys go under.
std::string BridgeName(const std::string& host, int port);
// The keys file beside the state file `statePath`; empty without one.
std::string HueKeysPath(const std::string& statePath);
// Every bridge's keys; a file that is not there holds none. False with the reason.
bool LoadHueKeys(const std::string& path, std::vector<_HueKeys>& bridges, std::string& error);
// `keys` replaces what the file held for its bridge, the others stay; the file is
// replaced whole, mode 0600. False with the reason.
bool SaveHueKeys(const std::string& path, const _HueKeys& keys, std::string& error);
// The keys of `bridge`, null when it was never paired.
const _HueKeys* FindHueKeys(const std::vector<_HueKeys>& bridges, const std::string& bridge);
