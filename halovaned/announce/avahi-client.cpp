#include "avahi-client.h"

const char* const kAvahi = "org.freedesktop.Avahi";

namespace {

const int64_t kRetryUs = 10 * 1000000LL;
const char* const kBus = "org.freedesktop.DBus";
// Avahi's server states: the host name is being registered, is established, collided.
const int32_t kRegistering = 1, kRunning = 2, kCollision = 3, kFailure = 4;
const uint8_t kNoAutoStart = 2;

std::string Server() {
  return std::string(kAvahi) + ".Server";
}

}  // namespace

std::string DbusErrorText(const _DbusMessage& answer) {
  CDbusReader reader(answer);
  std::string text;
  return answer.errorName + (reader.String(text) && !text.empty() ? ": " + text : "");
}

void CAvahiClient::Start(int64_t nowUs) {
  std::string error;
  if (!m_bus.Open(error)) {
    Lost(error, nowUs);
    return;
  }
  m_bus.OnSignal([this](const _DbusMessage& s) { Signal(s); });
  Opened();
}

void CAvahiClient::Opened() {
  // The daemon coming and going, and everything it says.
  CDbusWriter owner, daemon;
  owner.String(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.freedesktop.Avahi'");
  daemon.String("type='signal',sender='org.freedesktop.Avahi'");
  for (const CDbusWriter* rule : {&owner, &daemon})
    m_bus.Call(kBus, "/org/freedesktop/DBus", kBus, "AddMatch", *rule, nullptr);
  AskState();
}

void CAvahiClient::AskState() {
  Call("/", Server(), "GetState", CDbusWriter(), [this](const _DbusMessage& answer) {
    CDbusReader reader(answer);
    int32_t state = 0;
    if (answer.type == _DbusMessage::kReturn && reader.Int32(state))
      State(state);
    else if (answer.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
             answer.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner")
      m_events.waiting();
    else
      m_events.failed(DbusErrorText(answer));
  });
}

void CAvahiClient::State(int32_t state) {
  if (state == kRunning && !m_ready) {
    Call("/", Server(), "GetHostName", CDbusWriter(), [this](const _DbusMessage& answer) {
      CDbusReader reader(answer);
      if (answer.type != _DbusMessage::kReturn || !reader.String(m_hostName)) {
        m_events.failed(DbusErrorText(answer));
        return;
      }
      m_ready = true;
      m_events.ready();
    });
  } else if (state == kRegistering || state == kCollision || state == kFailure) {
    // The host name is changing: what was made waits for the new one.
    if (m_ready)
      m_events.unready(false);
    m_ready = false;
    if (state == kFailure)
      m_events.failed("the Avahi daemon failed");
  }
}

void CAvahiClient::Signal(const _DbusMessage& s) {
  CDbusReader reader(s);
  if (s.interface == kBus && s.member == "NameOwnerChanged") {
    std::string name, before, after;
    if (!reader.String(name) || !reader.String(before) || !reader.String(after) || name != kAvahi)
      return;
    const bool wasReady = m_ready;
    m_ready = false;
    if (wasReady || !before.empty())
      m_events.unready(true);
    if (after.empty()) {
      m_events.waiting();
      return;
    }
    AskState();
  } else if (s.path == "/" && s.interface == Server() && s.member == "StateChanged") {
    int32_t state = 0;
    if (reader.Int32(state))
      State(state);
  } else if (s.interface.compare(0, std::string(kAvahi).size(), kAvahi) == 0) {
    m_events.signal(s);
  }
}

void CAvahiClient::Call(const std::string& path, const std::string& interface,
                        const std::string& member, const CDbusWriter& args, CDbusBus::Reply reply) {
  m_bus.Call(kAvahi, path, interface, member, args, std::move(reply), kNoAutoStart);
}

void CAvahiClient::Ready(short revents, int64_t nowUs) {
  std::string error;
  if (!m_bus.Ready(revents, error))
    Lost(error, nowUs);
}

void CAvahiClient::Lost(const std::string& why, int64_t nowUs) {
  m_bus.Close();
  if (m_ready)
    m_events.unready(true);
  m_ready = false;
  m_events.failed(why);
  m_retryUs = nowUs + kRetryUs;
}

int64_t CAvahiClient::Service(int64_t nowUs) {
  if (m_retryUs < 0)
    return -1;
  if (nowUs < m_retryUs)
    return m_retryUs;
  m_retryUs = -1;
  Start(nowUs);
  return m_retryUs;
}
