#pragma once

// The link to the MQTT broker through libmosquitto, on a thread of its own: the name
// look-up, the connect, TLS and the waits for a slow broker hold up only that thread.
// It speaks MQTT 5 where the broker does, 3.1.1 where it does not, and connects again
// on its own (backoff.h). What happens comes to the server's thread as events behind
// one descriptor; the server's thread publishes through Publish.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _MqttSettings {
  std::string host;
  int port = 1883;
  std::string clientId;
  std::string user, password;  // no user: no login
  std::string tlsCa;           // empty: no TLS
  std::string willTopic;       // gets "offline" when the link dies, "online" on connect
  std::vector<std::string> subscriptions;
  // A broker that speaks MQTT 5 delivers no message larger than this; with one that
  // does not, a payload larger than this comes as its size alone, never copied.
  size_t maxMessage = 16 * 1024;
};

// The broker as the log names it: "HOST:PORT", an IPv6 address in brackets.
std::string BrokerText(const _MqttSettings& settings);

struct _MqttEvent {
  enum EKind { kConnected, kDown, kMessage };
  EKind kind = kDown;
  std::string text;     // kConnected: "HOST:PORT"; kDown: why; kMessage: the topic
  std::string payload;  // empty when larger than _MqttSettings::maxMessage
  size_t size = 0;      // the payload's size as it came
};

class CMqttLink {
 public:
  CMqttLink();
  ~CMqttLink();
  CMqttLink(const CMqttLink&) = delete;
  CMqttLink& operator=(const CMqttLink&) = delete;

  // False with a reason when libmosquitto refuses the settings (a CA file it can't
  // use) or no thread can be had.
  bool Start(const _MqttSettings& settings, std::string& error);
  // Readable while events wait.
  int Fd() const;
  void Take(std::vector<_MqttEvent>& events);
  // Queues a message (QoS 1); false when not connected.
  bool Publish(const std::string& topic, const std::string& payload, bool retain);
  // Publishes "offline" on the will's topic when connected, disconnects cleanly and
  // waits at most `timeoutMs` for the thread; one still busy is left to end by itself.
  void Stop(int timeoutMs);

  struct _Shared;

 private:
  std::shared_ptr<_Shared> m_shared;
};
