#pragma once

// A Hue device's link to its bridge, on a thread of its own: the keys read, the area
// looked up and started over HTTPS, the DTLS handshake, the messages sent as they come
// (and the last one again after a second without, so that the bridge never sees a quiet
// stream), and the area stopped when the stream ends, so the bridge and the Hue app get
// the lamps back. None of it holds up the server's thread: that one hands over the
// newest message and takes what happened as events.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hue-clip.h"

struct _HueSessionConfig {
  std::string host;
  int port = 443;
  int streamPort = 2100;
  std::string area;      // as the device line names it
  std::string keysPath;  // the paired bridges' keys
};

struct _HueEvent {
  enum EKind { kState, kTrouble, kConnected, kSendFailed, kArea };
  EKind kind = kState;
  std::string text;  // kState, kTrouble: the state for the log
  _HueArea area;     // kArea: the area as the bridge describes it
};

class CHueSession {
 public:
  static constexpr int kKeepAliveMs = 1000;

  CHueSession();
  // A thread still running is told to give the area back, and does so by itself.
  ~CHueSession();
  CHueSession(const CHueSession&) = delete;
  CHueSession& operator=(const CHueSession&) = delete;

  // False with the reason when no thread can be had.
  bool Start(const _HueSessionConfig& config, std::string& error);
  // Streams the area (true), or gives it back (false).
  void Stream(bool on);
  // The newest message; the thread numbers it.
  void Offer(const std::vector<uint8_t>& message);
  void Take(std::vector<_HueEvent>& events);
  // Gives the area back and waits at most `timeoutMs` for it.
  void Stop(int timeoutMs);

  struct _Shared;

 private:
  std::shared_ptr<_Shared> m_shared;
};
