// The announcement through the Avahi daemon's D-Bus interface: an entry group with the
// server's services, made again whenever the daemon is ready anew.
#include "announce.h"
#include "avahi-output.h"
#include "clock.h"
#include "log.h"

namespace {

// Avahi's entry group states.
const int32_t kEstablished = 2, kCollision = 3, kFailure = 4;

std::string EntryGroup() {
  return std::string(kAvahi) + ".EntryGroup";
}

class CAvahiAnnouncer : public CAvahiOutput {
 public:
  explicit CAvahiAnnouncer(const std::vector<_Service>& services)
      : CAvahiOutput({[this] { Publish(); }, [this](bool gone) { Withdraw(gone); },
                      [this] { Say("waiting for the Avahi daemon"); },
                      [this](const std::string& why) { Say("not announced on the LAN: " + why); },
                      [this](const _DbusMessage& s) { Signal(s); }}),
        m_services(services) {}

 private:
  // Each line once, and again only after another.
  void Say(const std::string& line) {
    if (line == m_lastLine)
      return;
    m_lastLine = line;
    Log("announce: " + line);
  }

  void Publish() {
    if (m_name.empty())
      m_name = "halovane on " + m_avahi.HostName();
    if (!m_group.empty()) {
      AddAndCommit();
      return;
    }
    m_avahi.Call("/", std::string(kAvahi) + ".Server", "EntryGroupNew", CDbusWriter(),
                 [this](const _DbusMessage& answer) {
                   CDbusReader reader(answer);
                   if (answer.type != _DbusMessage::kReturn || !reader.String(m_group)) {
                     Say("not announced on the LAN: " + DbusErrorText(answer));
                     return;
                   }
                   AddAndCommit();
                 });
  }

  void AddAndCommit() {
    for (const _Service& s : m_services) {
      CDbusWriter args;
      args.Int32(-1);  // every interface
      args.Int32(-1);  // IPv4 and IPv6
      args.Uint32(0);
      args.String(m_name);
      args.String(s.type);
      args.String("");  // the default domain
      args.String("");  // this host
      args.Uint16(static_cast<uint16_t>(s.port));
      // DNS-SD's _http._tcp names the page's path in its TXT record.
      args.ByteArrays(s.type == "_http._tcp" ? std::vector<std::string>{"path=/"}
                                             : std::vector<std::string>());
      m_avahi.Call(m_group, EntryGroup(), "AddService", args, [this, s](const _DbusMessage& a) {
        if (a.type == _DbusMessage::kError)
          Say("cannot announce " + s.type + ": " + DbusErrorText(a));
      });
    }
    m_avahi.Call(m_group, EntryGroup(), "Commit", CDbusWriter(), [this](const _DbusMessage& a) {
      if (a.type == _DbusMessage::kError)
        Say("not announced on the LAN: " + DbusErrorText(a));
    });
  }

  void Withdraw(bool gone) {
    if (gone)
      m_group.clear();
    else if (!m_group.empty())
      m_avahi.Call(m_group, EntryGroup(), "Reset", CDbusWriter(), nullptr);
  }

  void Signal(const _DbusMessage& s) {
    if (s.path != m_group || s.interface != EntryGroup() || s.member != "StateChanged")
      return;
    CDbusReader reader(s);
    int32_t state = 0;
    std::string error;
    if (!reader.Int32(state))
      return;
    reader.String(error);
    if (state == kEstablished) {
      Say("announced on the LAN as \"" + m_name + "\"");
    } else if (state == kCollision) {
      // Another machine has the name: take the next one, "halovane on box #2".
      CDbusWriter name;
      name.String(m_name);
      m_avahi.Call("/", std::string(kAvahi) + ".Server", "GetAlternativeServiceName", name,
                   [this](const _DbusMessage& answer) {
                     CDbusReader r(answer);
                     if (answer.type != _DbusMessage::kReturn || !r.String(m_name))
                       return;
                     m_avahi.Call(m_group, EntryGroup(), "Reset", CDbusWriter(), nullptr);
                     AddAndCommit();
                   });
    } else if (state == kFailure) {
      Say("not announced on the LAN: " + error);
    }
  }

  std::vector<_Service> m_services;
  std::string m_name;   // "halovane on HOST", or its alternative after a collision
  std::string m_group;  // the entry group's object path; empty: none
  std::string m_lastLine;
};

}  // namespace

std::unique_ptr<COutput> MakeAnnouncer(const std::vector<_Service>& services, std::string& error) {
  (void)error;
  std::unique_ptr<CAvahiAnnouncer> announcer(new CAvahiAnnouncer(services));
  announcer->Start(MonotonicUs());
  return std::unique_ptr<COutput>(announcer.release());
}

bool CanAnnounce() {
  return true;
}
