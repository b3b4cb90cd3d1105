// The browse of the LAN for WLED controllers and Hue bridges through the Avahi daemon's
// D-Bus interface: a service browser a type once the daemon is ready, each item it
// reports resolved into host, address and port; what was found is dropped whenever the
// daemon is not ready, and found again when it is.
#include "announce.h"
#include "avahi-found.h"
#include "avahi-output.h"
#include "clock.h"

namespace {

const char* const kTypes[] = {"_wled._tcp", "_hue._tcp"};
const size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
// Of each type, so that a LAN full of one kind still shows the other.
const size_t kMaxItems = 32;
// A service that did not resolve (a controller asleep on its Wi-Fi) is asked for again.
const int64_t kResolveAgainUs = 30 * 1000000LL;

const char* const kServer = "org.freedesktop.Avahi.Server";
const char* const kBrowser = "org.freedesktop.Avahi.ServiceBrowser";

class CAvahiBrowse : public CAvahiOutput {
 public:
  CAvahiBrowse()
      : CAvahiOutput({[this] { Browse(); }, [this](bool gone) { Drop(gone); },
                      [this] { m_state = "waiting for the Avahi daemon"; },
                      [this](const std::string& why) { m_state = why; },
                      [this](const _DbusMessage& s) { Signal(s); }}) {}

  int64_t Service(int64_t nowUs) override {
    int64_t next = CAvahiOutput::Service(nowUs);
    for (_Item& item : m_items) {
      if (item.againUs >= 0 && nowUs >= item.againUs)
        Resolve(item);
      next = Earliest(next, item.againUs);
    }
    return next;
  }

  void Describe(_Status& status) const override {
    _DiscoveryStatus& d = status.discovery;
    d.available = true;
    d.state = m_state;
    d.found.clear();
    for (const _Item& item : m_items) {
      if (!item.resolved)
        continue;
      // The same service on two interfaces is one.
      bool seen = false;
      for (const _FoundService& f : d.found)
        seen = seen || (f.kind == item.found.kind && f.name == item.found.name);
      if (!seen)
        d.found.push_back(item.found);
    }
  }

 private:
  struct _Item {
    _BrowseItem id;
    bool resolved = false;
    _FoundService found;
    int64_t againUs = -1;  // when to resolve it again; -1: not due
  };

  void Browse() {
    m_state = "browsing";
    m_browsing = true;
    for (size_t i = 0; i < kTypeCount; i++) {
      const uint32_t epoch = m_epoch;
      m_avahi.Call("/", kServer, "ServiceBrowserNew", BrowseArgs(kTypes[i]),
                   [this, i, epoch](const _DbusMessage& answer) {
                     CDbusReader reader(answer);
                     std::string path;
                     const bool made = answer.type == _DbusMessage::kReturn && reader.String(path);
                     if (epoch != m_epoch) {
                       if (made)  // one that was dropped before it was made
                         Free(path);
                       return;
                     }
                     if (made)
                       m_paths[i] = path;
                     else
                       m_state = std::string("cannot browse for ") + kTypes[i] + ": " +
                                 DbusErrorText(answer);
                   });
    }
  }

  void Free(const std::string& path) {
    m_avahi.Call(path, kBrowser, "Free", CDbusWriter(), nullptr);
  }

  // `gone`: the daemon went, and its browsers with it.
  void Drop(bool gone) {
    for (size_t i = 0; i < kTypeCount; i++) {
      if (!gone && !m_paths[i].empty())
        Free(m_paths[i]);
      m_paths[i].clear();
    }
    m_browsing = false;
    m_items.clear();
    m_epoch++;
    m_state = "waiting for the Avahi daemon";
  }

  void Signal(const _DbusMessage& s) {
    if (s.interface != kBrowser)
      return;
    if (s.member == "Failure") {
      CDbusReader reader(s);
      std::string error;
      for (const std::string& path : m_paths)
        if (path == s.path)
          m_state = "browsing failed: " + (reader.String(error) ? error : "");
      return;
    }
    const bool added = s.member == "ItemNew";
    _BrowseItem id;
    if ((!added && s.member != "ItemRemove") || !ReadBrowseItem(s, id))
      return;
    const size_t type = id.type == kTypes[0] ? 0 : 1;
    // Signals may come before ServiceBrowserNew's answer tells the browser's path.
    if (!m_browsing || (!m_paths[type].empty() && s.path != m_paths[type]))
      return;
    for (size_t i = 0; i < m_items.size(); i++) {
      if (m_items[i].id == id) {
        if (!added)
          m_items.erase(m_items.begin() + static_cast<long>(i));
        return;
      }
    }
    if (!added || Count(id.type) >= kMaxItems)
      return;
    m_items.push_back(_Item());
    m_items.back().id = id;
    Resolve(m_items.back());
  }

  size_t Count(const std::string& type) const {
    size_t n = 0;
    for (const _Item& item : m_items)
      n += item.id.type == type ? 1 : 0;
    return n;
  }

  void Resolve(_Item& item) {
    item.againUs = -1;
    const uint32_t epoch = m_epoch;
    const _BrowseItem id = item.id;
    m_avahi.Call("/", kServer, "ResolveService", ResolveArgs(id),
                 [this, epoch, id](const _DbusMessage& answer) {
                   if (epoch != m_epoch)
                     return;
                   for (_Item& it : m_items) {
                     if (!(it.id == id))
                       continue;
                     std::string why;
                     _FoundService found;
                     if (ReadResolved(answer, found, why)) {
                       it.found = found;
                       it.resolved = true;
                     } else {
                       it.againUs = MonotonicUs() + kResolveAgainUs;
                     }
                     return;
                   }
                 });
  }

  std::string m_state = "waiting for the Avahi daemon";
  bool m_browsing = false;
  std::string m_paths[kTypeCount];  // the browsers' object paths, once made
  std::vector<_Item> m_items;       // in the order found
  uint32_t m_epoch = 0;             // answers to calls before the last drop are stale
};

}  // namespace

std::unique_ptr<COutput> MakeBrowse() {
  std::unique_ptr<CAvahiBrowse> browse(new CAvahiBrowse);
  browse->Start(MonotonicUs());
  return std::unique_ptr<COutput>(browse.release());
}
