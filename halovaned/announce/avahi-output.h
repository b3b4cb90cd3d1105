#pragma once

// An output of the server that works through the Avahi daemon: its one descriptor is
// its link to the daemon, and it shows no frames.

#include <utility>

#include "avahi-client.h"
#include "output.h"

class CAvahiOutput : public COutput {
 public:
  void Start(int64_t nowUs) { m_avahi.Start(nowUs); }

  void Show(const _Frame& frame) override { (void)frame; }
  int Watch(short& events) override { return m_avahi.Watch(events); }
  void Ready(int fd, short revents, int64_t nowUs) override {
    (void)fd;
    m_avahi.Ready(revents, nowUs);
  }
  int64_t Service(int64_t nowUs) override { return m_avahi.Service(nowUs); }

 protected:
  explicit CAvahiOutput(CAvahiClient::_Events events) : m_avahi(std::move(events)) {}
  CAvahiClient m_avahi;
};
