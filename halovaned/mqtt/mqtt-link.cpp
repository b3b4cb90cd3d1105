#include "mqtt-link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "backoff.h"

namespace {

const int kKeepaliveSeconds = 30;
// A broker that takes the connection but never answers it is given up after this.
const int kConnackTimeoutMs = 10000;

void Signal(int fd) {
  const uint64_t one = 1;
  ssize_t written = write(fd, &one, sizeof one);
  (void)written;  // a full counter is readable already
}

// Waits up to `ms` for `fd` to be signalled; true when it was.
bool WaitFor(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count());
    const int n = poll(&p, 1, left > 0 ? left : 0);
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

}  // namespace

// Shared by the server's thread and the link's; the link's thread holds it until it
// ends, so a server that stops without waiting leaves it nothing freed.
struct CMqttLink::_Shared {
  _MqttSettings settings;
  mosquitto* mosq = nullptr;
  int eventFd = -1;  // events wait
  int stopFd = -1;   // a stop was asked
  int doneFd = -1;   // the link's thread ended

  std::mutex mutex;
  bool stop = false;
  bool done = false;
  bool v5 = true;          // tried first; 3.1.1 after a broker refused it
  bool connected = false;  // CONNACK accepted and not lost since
  bool answered = false;   // a CONNACK came for this connection
  std::string refusal;     // why the broker refused the last CONNACK
  std::string lastError;   // libmosquitto's last error line (TLS says why there)
  std::vector<_MqttEvent> events;
  std::shared_ptr<_Shared> self;  // held by the thread while it runs

  ~_Shared() {
    for (int fd : {eventFd, stopFd, doneFd})
      if (fd >= 0)
        close(fd);
  }

  void Push(_MqttEvent event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(std::move(event));
    }
    Signal(eventFd);
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
  }
};

namespace {

using Shared = CMqttLink::_Shared;

void OnConnect(mosquitto* mosq, void* data, int rc) {
  Shared* shared = static_cast<Shared*>(data);
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->answered = true;
    shared->connected = rc == 0;
    if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && shared->v5) {
      // An MQTT 3.1.1 broker: the next attempt speaks its version.
      shared->v5 = false;
      shared->refusal = "the broker does not speak MQTT 5; trying 3.1.1";
    } else if (rc != 0) {
      shared->refusal = shared->v5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
    } else {
      shared->refusal.clear();
    }
  }
  if (rc != 0)
    return;
  mosquitto_publish(mosq, nullptr, shared->settings.willTopic.c_str(), 6, "online", 1, true);
  for (const std::string& topic : shared->settings.subscriptions)
    mosquitto_subscribe(mosq, nullptr, topic.c_str(), 1);
  _MqttEvent event;
  event.kind = _MqttEvent::kConnected;
  event.text = BrokerText(shared->settings) + (shared->v5 ? "" : " (MQTT 3.1.1)");
  shared->Push(event);
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
  Shared* shared = static_cast<Shared*>(data);
  _MqttEvent event;
  event.kind = _MqttEvent::kMessage;
  event.text = message->topic;
  event.size = message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
  // What no command can be is left where the library put it.
  if (event.size > 0 && event.size <= shared->settings.maxMessage)
    event.payload.assign(static_cast<const char*>(message->payload), event.size);
  shared->Push(std::move(event));
}

void OnLog(mosquitto*, void* data, int level, const char* text) {
  if (level != MOSQ_LOG_ERR)
    return;
  Shared* shared = static_cast<Shared*>(data);
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->lastError = text;
}

std::string Reason(Shared& shared, int rc, int savedErrno) {
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.refusal.empty())
      reason = "refused: " + shared.refusal;
    else if (rc == MOSQ_ERR_TLS && !shared.lastError.empty())
      reason = "TLS: " + shared.lastError;
  }
  if (!reason.empty())
    return reason;
  if (rc == MOSQ_ERR_ERRNO)
    return std::strerror(savedErrno);
  if (rc == MOSQ_ERR_EAI)
    return "cannot resolve " + shared.settings.host;
  return mosquitto_strerror(rc);
}

void Down(Shared& shared, const std::string& why) {
  _MqttEvent event;
  event.kind = _MqttEvent::kDown;
  event.text = why;
  shared.Push(event);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connect in the version the broker is believed to speak; MQTT 5 asks the broker for
// nothing larger than the settings allow.
int Connect(Shared& shared) {
  const _MqttSettings& s = shared.settings;
  bool v5 = true;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    v5 = shared.v5;
  }
  mosquitto_int_option(shared.mosq, MOSQ_OPT_PROTOCOL_VERSION,
                       v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  mosquitto_property* properties = nullptr;
  if (v5)
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 static_cast<uint32_t>(s.maxMessage));
  const int rc = mosquitto_connect_bind_v5(shared.mosq, s.host.c_str(), s.port, kKeepaliveSeconds,
                                           nullptr, properties);
  mosquitto_property_free_all(&properties);
  return rc;
}

// Serves one connection until it ends or a stop is asked; what ended it, or "" on a stop.
std::string Serve(Shared& shared) {
  const int64_t start = NowMs();
  for (;;) {
    const int rc = mosquitto_loop(shared.mosq, 200, 1);
    const int savedErrno = errno;
    if (shared.Stopping())
      return "";
    if (rc != MOSQ_ERR_SUCCESS)
      return Reason(shared, rc, savedErrno);
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.answered && NowMs() - start > kConnackTimeoutMs)
      return "no answer to the connect within 10 s";
  }
}

void Finish(Shared& shared) {
  bool connected = false;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    connected = shared.connected;
  }
  if (connected) {
    // A clean stop sends no will: say it in words, then leave.
    mosquitto_publish(shared.mosq, nullptr, shared.settings.willTopic.c_str(), 7, "offline", 1,
                      true);
    mosquitto_disconnect(shared.mosq);
    const int64_t until = NowMs() + 1000;
    while (NowMs() < until && mosquitto_loop(shared.mosq, 100, 1) == MOSQ_ERR_SUCCESS) {
    }
  }
}

void* LinkThread(void* argument) {
  Shared* shared = static_cast<Shared*>(argument);
  std::shared_ptr<Shared> keep;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    keep = shared->self;
  }
  CBackoff backoff;
  while (!shared->Stopping()) {
    bool wasV5 = true;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->answered = shared->connected = false;
      shared->refusal.clear();
      shared->lastError.clear();
      wasV5 = shared->v5;
    }
    const int rc = Connect(*shared);
    const int savedErrno = errno;
    std::string why;
    if (rc == MOSQ_ERR_SUCCESS) {
      why = Serve(*shared);
      if (why.empty())
        break;
    } else {
      why = "cannot connect: " + Reason(*shared, rc, savedErrno);
    }
    bool wasConnected = false, downgraded = false;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      wasConnected = shared->connected;
      shared->connected = false;
      downgraded = wasV5 && !shared->v5;
    }
    mosquitto_disconnect(shared->mosq);
    // A broker that wants 3.1.1 gets it at once.
    const int waitMs = downgraded ? 0 : backoff.Next(wasConnected);
    Down(*shared, why + (downgraded ? "" : "; again in " + std::to_string(waitMs / 1000) + " s"));
    if (WaitFor(shared->stopFd, waitMs))
      break;
  }
  Finish(*shared);
  mosquitto_destroy(shared->mosq);
  shared->mosq = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->done = true;
  }
  Signal(shared->doneFd);
  // The descriptors go with the last holder: the server, or this thread.
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->self.reset();
  return nullptr;
}

}  // namespace

std::string BrokerText(const _MqttSettings& settings) {
  const std::string& host = settings.host;
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(settings.port);
}

CMqttLink::CMqttLink() = default;

// A thread still running holds the shared part, its descriptors with it, until it ends.
CMqttLink::~CMqttLink() {
  Stop(0);
}

bool CMqttLink::Start(const _MqttSettings& settings, std::string& error) {
  static const int init = mosquitto_lib_init();
  (void)init;
  std::shared_ptr<_Shared> shared = std::make_shared<_Shared>();
  shared->settings = settings;
  shared->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  shared->stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  shared->doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->eventFd < 0 || shared->stopFd < 0 || shared->doneFd < 0) {
    error = std::string("MQTT: no event descriptor: ") + std::strerror(errno);
    return false;
  }
  shared->mosq = mosquitto_new(settings.clientId.c_str(), true, shared.get());
  if (!shared->mosq) {
    error = "MQTT: libmosquitto could not make a client";
    return false;
  }
  // Publish runs on the server's thread while the link's thread runs the loop.
  mosquitto_threaded_set(shared->mosq, true);
  mosquitto_connect_callback_set(shared->mosq, OnConnect);
  mosquitto_message_callback_set(shared->mosq, OnMessage);
  mosquitto_log_callback_set(shared->mosq, OnLog);
  int rc = mosquitto_will_set(shared->mosq, settings.willTopic.c_str(), 7, "offline", 1, true);
  if (rc == MOSQ_ERR_SUCCESS && !settings.user.empty())
    rc = mosquitto_username_pw_set(shared->mosq, settings.user.c_str(),
                                   settings.password.empty() ? nullptr : settings.password.c_str());
  if (rc == MOSQ_ERR_SUCCESS && !settings.tlsCa.empty())
    rc =
        mosquitto_tls_set(shared->mosq, settings.tlsCa.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (rc == MOSQ_ERR_NOT_SUPPORTED && !settings.tlsCa.empty()) {
    // The receiver's libmosquitto: TLS would take OpenSSL, too large for the box.
    error =
        "mqtt: tls-ca=: this halovaned's MQTT has no TLS (the receiver's build); leave out "
        "tls-ca= and give the broker a listener without TLS on the LAN, or run halovaned on a "
        "PC, whose build has TLS";
    mosquitto_destroy(shared->mosq);
    return false;
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    error = std::string("MQTT: ") + mosquitto_strerror(rc) +
            (settings.tlsCa.empty() ? "" : " (is " + settings.tlsCa + " a CA certificate?)");
    mosquitto_destroy(shared->mosq);
    return false;
  }
  shared->self = shared;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, LinkThread, shared.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    shared->self.reset();
    mosquitto_destroy(shared->mosq);
    error = "MQTT: no thread for the link";
    return false;
  }
  m_shared = shared;
  return true;
}

int CMqttLink::Fd() const {
  return m_shared ? m_shared->eventFd : -1;
}

void CMqttLink::Take(std::vector<_MqttEvent>& events) {
  events.clear();
  if (!m_shared)
    return;
  uint64_t count = 0;
  ssize_t got = read(m_shared->eventFd, &count, sizeof count);
  (void)got;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  events.swap(m_shared->events);
}

bool CMqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!m_shared)
    return false;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->connected || m_shared->done)
      return false;
  }
  return mosquitto_publish(m_shared->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

void CMqttLink::Stop(int timeoutMs) {
  if (!m_shared)
    return;
  std::shared_ptr<_Shared> shared;
  shared.swap(m_shared);
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->stop = true;
  }
  Signal(shared->stopFd);
  WaitFor(shared->doneFd, timeoutMs);
}
