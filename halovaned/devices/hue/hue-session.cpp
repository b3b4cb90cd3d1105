#include "hue-session.h"

#include <poll.h>
#include <unistd.h>

#include <mutex>

#include "clock.h"
#include "condition.h"
#include "detached.h"
#include "hex.h"
#include "hue-stream.h"
#include "sockets.h"
#include "tls.h"

namespace {

const int kFirstBackoffMs = 2000;
const int kLastBackoffMs = 60000;
const int kBusyRetryMs = 10000;     // an area another application streams
const int kUnpairedRetryMs = 5000;  // the keys file is read again
const int kHandshakeMs = 5000;
const int kSendMs = 200;

const char* const kNoAnswer =
    "no answer from the bridge: the pairing's key is wrong, or the bridge is busy or unreachable";

}  // namespace

struct CHueSession::_Shared {
  _HueSessionConfig config;
  std::mutex mutex;
  CCondition wake;  // a message, a change of Stream, a stop; or the thread done
  bool stream = false;
  bool stop = false;
  bool done = false;
  bool fresh = false;  // a message not sent yet
  std::vector<uint8_t> message;
  std::vector<_HueEvent> events;
  std::shared_ptr<_Shared> self;  // held by the thread while it runs

  void Push(_HueEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
  }
  void Tell(_HueEvent::EKind kind, const std::string& text) {
    _HueEvent event;
    event.kind = kind;
    event.text = text;
    Push(event);
  }
  // Waits up to `ms`, or until a stop is asked or the stream is no longer wanted.
  void Pause(int ms) {
    const int64_t until = MonotonicUs() + ms * int64_t(1000);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop && stream && MonotonicUs() < until)
      wake.Wait(lock, until);
  }
  // Waits until the stream is wanted; false on a stop.
  bool Wanted() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop && !stream)
      wake.Wait(lock);
    return !stop;
  }
};

namespace {

using Shared = CHueSession::_Shared;

class CAttempt {
 public:
  explicit CAttempt(Shared& shared)
      : m_s(shared), m_bridge(BridgeName(shared.config.host, shared.config.port)) {}
  // One try from the keys to the end of a stream: the wait before the next, 0 when the
  // stream ended because it was no longer wanted.
  int Run(int& backoffMs);

 private:
  int Trouble(const std::string& what, int waitMs) {
    m_s.Tell(_HueEvent::kTrouble,
             what + "; trying again " +
                 (waitMs == kBusyRetryMs ? std::string("every 10 s")
                                         : "in " + std::to_string(waitMs / 1000) + " s"));
    return waitMs;
  }
  // Streams until told to stop or the stream breaks; true when told.
  bool Stream(CSecureChannel& dtls, int fd, std::string& why);

  Shared& m_s;
  std::string m_bridge;
};

int CAttempt::Run(int& backoffMs) {
  const _HueSessionConfig& c = m_s.config;
  const int backoff = backoffMs;
  _HueTarget target;
  _HueKeys keys;
  std::string error;
  if (!PairedTarget(c.keysPath, c.host, c.port, target, keys, error))
    return Trouble(error, kUnpairedRetryMs);
  backoffMs = std::min(backoffMs * 2, kLastBackoffMs);
  std::vector<_HueArea> areas;
  if (HueAreas(target, areas, error) != EHueCall::kDone)
    return Trouble(error, backoff);
  const _HueArea* found = FindArea(areas, c.area);
  if (!found) {
    std::string names;
    for (const _HueArea& a : areas)
      names += (names.empty() ? "" : ", ") + AreaWord(a.name);
    return Trouble("the bridge has no area \"" + c.area + "\" (" +
                       (names.empty() ? "it has none" : "it has " + names) +
                       "; halovanectl hue areas " + m_bridge + " lists them)",
                   kBusyRetryMs);
  }
  const _HueArea area = *found;
  _HueEvent event;
  event.kind = _HueEvent::kArea;
  event.area = area;
  m_s.Push(event);
  if (area.active && area.streamer != keys.applicationId)
    return Trouble("area " + area.name +
                       " is streamed by another application: end that stream (a sync in the "
                       "Hue app, a sync box) and the lamps come here",
                   kBusyRetryMs);
  if (HueAreaAction(target, area.id, true, error) != EHueCall::kDone)
    return Trouble(error, backoff);

  std::vector<uint8_t> psk;
  ParseHexBytes(keys.clientKey, psk);
  const int64_t deadline = NowMs() + kHandshakeMs;
  const int fd = ConnectTo(c.host, c.streamPort, true, deadline, error);
  bool asked = false;
  int waitMs = backoff;
  if (fd < 0) {
    Trouble(error, backoff);
  } else {
    std::unique_ptr<CSecureChannel> dtls = MakeDtlsPskClient(keys.applicationId, psk);
    if (!dtls->Handshake(fd, deadline, error)) {
      // A wrong key shows as silence: the bridge drops what it cannot decrypt.
      Trouble(NowMs() >= deadline ? kNoAnswer : "the bridge's stream refused: " + error, backoff);
    } else {
      m_s.Tell(_HueEvent::kConnected, "");
      m_s.Tell(_HueEvent::kState, "streaming area " + area.name + " (" +
                                      std::to_string(area.channels.size()) + " channels) to " +
                                      BridgeName(c.host, c.streamPort));
      backoffMs = kFirstBackoffMs;
      std::string why;
      asked = Stream(*dtls, fd, why);
      dtls->Close();
      if (!asked)
        waitMs = Trouble(why, kFirstBackoffMs);
    }
    close(fd);
  }
  // The lamps go back to the bridge, however the stream ended.
  const bool stopped = HueAreaAction(target, area.id, false, error) == EHueCall::kDone;
  if (!asked)
    return waitMs;
  m_s.Tell(_HueEvent::kState, stopped
                                  ? "stopped: area " + area.name + " given back to the bridge"
                                  : "stopped, but the bridge may still hold the area: " + error);
  return 0;
}

bool CAttempt::Stream(CSecureChannel& dtls, int fd, std::string& why) {
  std::vector<uint8_t> message;
  uint8_t sequence = 0;
  int64_t lastSentMs = NowMs(), lookedMs = lastSentMs;
  for (;;) {
    bool send = false, leave = false;
    {
      std::unique_lock<std::mutex> lock(m_s.mutex);
      const int64_t dueUs = (lastSentMs + CHueSession::kKeepAliveMs) * 1000;
      while (!m_s.fresh && !m_s.stop && m_s.stream && MonotonicUs() < dueUs)
        m_s.wake.Wait(lock, dueUs);
      if (m_s.fresh) {
        message = m_s.message;
        m_s.fresh = false;
        send = true;
      }
      leave = m_s.stop || !m_s.stream;
    }
    send = send || (!message.empty() && NowMs() >= lastSentMs + CHueSession::kKeepAliveMs);
    if (send && !message.empty()) {
      SetHueSequence(message, sequence++);
      if (!dtls.Write(message.data(), message.size(), NowMs() + kSendMs, why)) {
        m_s.Tell(_HueEvent::kSendFailed, "");
        why = "cannot send to " + BridgeName(m_s.config.host, m_s.config.streamPort) + ": " + why;
        return false;
      }
      lastSentMs = NowMs();
    }
    // The bridge says nothing on the stream but that it ends it: looked for once a second.
    const int64_t now = NowMs();
    if (now >= lookedMs + 1000) {
      lookedMs = now;
      uint8_t scrap[256];
      std::string error;
      const long n = WaitFor(fd, POLLIN, now) > 0 ? dtls.Read(scrap, sizeof scrap, now, error) : -2;
      if (n == 0 || n == -1) {
        why = n == 0 ? "the bridge ended the stream (the area stopped in the Hue app, or taken "
                       "by another application)"
                     : "the stream broke: " + error;
        return false;
      }
    }
    if (leave)
      return true;
  }
}

void* SessionThread(void* argument) {
  Shared* shared = static_cast<Shared*>(argument);
  std::shared_ptr<Shared> keep;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    keep = shared->self;
  }
  int backoffMs = kFirstBackoffMs;
  while (shared->Wanted()) {
    const int waitMs = CAttempt(*shared).Run(backoffMs);
    if (waitMs > 0)
      shared->Pause(waitMs);
  }
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->done = true;
    shared->self.reset();
  }
  shared->wake.NotifyAll();
  return nullptr;
}

}  // namespace

CHueSession::CHueSession() = default;

CHueSession::~CHueSession() {
  Stop(0);
}

bool CHueSession::Start(const _HueSessionConfig& config, std::string& error) {
  std::shared_ptr<_Shared> shared = std::make_shared<_Shared>();
  shared->config = config;
  shared->self = shared;
  if (!StartDetached(SessionThread, shared.get())) {
    shared->self.reset();
    error = "no thread for the bridge's stream";
    return false;
  }
  m_shared = shared;
  return true;
}

void CHueSession::Stream(bool on) {
  if (!m_shared)
    return;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stream = on;
  }
  m_shared->wake.NotifyAll();
}

void CHueSession::Offer(const std::vector<uint8_t>& message) {
  if (!m_shared)
    return;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->message = message;
    m_shared->fresh = true;
  }
  m_shared->wake.NotifyAll();
}

void CHueSession::Take(std::vector<_HueEvent>& events) {
  events.clear();
  if (!m_shared)
    return;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  events.swap(m_shared->events);
}

void CHueSession::Stop(int timeoutMs) {
  if (!m_shared)
    return;
  std::shared_ptr<_Shared> shared;
  shared.swap(m_shared);
  const int64_t until = MonotonicUs() + timeoutMs * int64_t(1000);
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->stop = true;
  shared->wake.NotifyAll();
  while (!shared->done && MonotonicUs() < until)
    shared->wake.Wait(lock, until);
}
