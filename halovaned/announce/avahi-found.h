#pragma once

// What the Avahi daemon's browse says of the LAN's WLED controllers and Hue bridges:
// ServiceBrowser's ItemNew and ItemRemove, and ResolveService's answer, read and checked,
// so that nothing unprintable or unbounded from the LAN is kept. Pure bytes in, tested
// without a daemon.

#include <cstdint>
#include <string>

#include "dbus-message.h"
#include "status.h"

// A service as the browse names it, before it is resolved.
struct _BrowseItem {
  int32_t interface = -1, protocol = -1;
  std::string name, type, domain;
  bool operator==(const _BrowseItem& o) const {
    return interface == o.interface && protocol == o.protocol && name == o.name && type == o.type &&
           domain == o.domain;
  }
};

// The kind of a browsed service type ("_wled._tcp": "wled", "_hue._tcp": "hue"); null
// for a type not browsed.
const char* BrowsedKind(const std::string& type);

// ServiceBrowserNew's arguments for `type`: every interface, over IPv4.
CDbusWriter BrowseArgs(const std::string& type);
// An ItemNew's or ItemRemove's arguments; false when they do not read, or name a type
// not browsed or a name that is not printable text of at most 63 bytes.
bool ReadBrowseItem(const _DbusMessage& signal, _BrowseItem& item);
// ResolveService's arguments for `item`, its address an IPv4 one.
CDbusWriter ResolveArgs(const _BrowseItem& item);
// ResolveService's answer as a service found; false with why for an error, or an answer
// that does not read or holds what is not fit to show.
bool ReadResolved(const _DbusMessage& answer, _FoundService& found, std::string& why);
