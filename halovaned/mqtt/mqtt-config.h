#pragma once

// The lights file's `mqtt` line:
//   mqtt HOST[:PORT] [id=NAME] [user=NAME] [password-file=FILE] [tls-ca=FILE] [prefix=P]

#include <string>
#include <vector>

struct _MqttConfig {
  bool enabled = false;
  std::string host;
  int port = -1;   // -1: 1883, or 8883 with TLS
  std::string id;  // empty: the host name
  std::string user;
  std::string passwordFile;
  std::string password;  // what that file holds, read with the lights file
  std::string tlsCa;
  std::string prefix = "homeassistant";  // empty: no discovery

  int Port() const { return port >= 0 ? port : tlsCa.empty() ? 1883 : 8883; }
};

// The words of the line, "mqtt" first; false with the problem.
bool ParseMqttLine(const std::vector<std::string>& words, _MqttConfig& config, std::string& error);

// A name for topics: letters, digits, '-', '_' and '.', 1 to 64 of them.
bool ValidMqttId(const std::string& id);

// The first line of the password file; refused as ReadPrivateFile refuses (others may
// read or write it, it is no regular file).
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// This machine's host name without its domain, as an id; "halovane" when it has none.
std::string DefaultMqttId();

// The web view at `address` ("0.0.0.0:8080", "[::]:8080", "192.168.1.5:8080") as others
// reach it: "http://HOST:PORT/", this machine's name for HOST where it listens on every
// address; "" where only this machine reaches it.
std::string ConfigurationUrl(const std::string& address);
