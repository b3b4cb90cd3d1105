#pragma once

// A broker that speaks MQTT 3.1.1 alone, as far as a test needs one: it refuses a
// CONNECT of any other level with 3.1.1's "unacceptable protocol version" and hangs up;
// to a 3.1.1 client it answers the CONNECT and the first SUBSCRIBE, then delivers the
// messages it was given, whatever their size, as an old broker would.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class COldBroker {
 public:
  ~COldBroker();
  // On a free loopback port; `messages` are (topic, payload), sent at QoS 0.
  bool Start(const std::vector<std::pair<std::string, std::string>>& messages);
  int Port() const { return m_port; }
  // The protocol level of each CONNECT so far: 4 is 3.1.1, 5 is MQTT 5.
  std::vector<int> Levels();

 private:
  void Run();
  void Serve(int fd);

  int m_listen = -1;
  int m_port = 0;
  std::vector<std::pair<std::string, std::string>> m_messages;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<int> m_levels;
};
