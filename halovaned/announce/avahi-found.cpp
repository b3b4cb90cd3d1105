#include "avahi-found.h"

#include <arpa/inet.h>

#include "avahi-client.h"
#include "printable.h"

namespace {

// An instance name is one DNS label; a host or domain name a whole DNS name.
const size_t kMaxLabel = 63, kMaxName = 255;
const int32_t kIpv4 = 0;  // Avahi's AVAHI_PROTO_INET

bool Fit(const std::string& text, size_t max) {
  return !text.empty() && text.size() <= max && Printable(text) == text;
}

bool IsAddress(const std::string& text) {
  unsigned char bytes[16];
  return text.size() < 64 && (inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
                              inet_pton(AF_INET6, text.c_str(), bytes) == 1);
}

}  // namespace

const char* BrowsedKind(const std::string& type) {
  return type == "_wled._tcp" ? "wled" : type == "_hue._tcp" ? "hue" : nullptr;
}

CDbusWriter BrowseArgs(const std::string& type) {
  CDbusWriter w;
  w.Int32(-1);  // every interface
  w.Int32(kIpv4);
  w.String(type);
  w.String("");  // the default domain
  w.Uint32(0);
  return w;
}

bool ReadBrowseItem(const _DbusMessage& signal, _BrowseItem& item) {
  CDbusReader r(signal);
  uint32_t flags = 0;
  return r.Int32(item.interface) && r.Int32(item.protocol) && r.String(item.name) &&
         r.String(item.type) && r.String(item.domain) && r.Uint32(flags) &&
         BrowsedKind(item.type) && Fit(item.name, kMaxLabel) && Fit(item.domain, kMaxName);
}

CDbusWriter ResolveArgs(const _BrowseItem& item) {
  CDbusWriter w;
  w.Int32(item.interface);
  w.Int32(item.protocol);
  w.String(item.name);
  w.String(item.type);
  w.String(item.domain);
  w.Int32(kIpv4);  // the address the devices' lines take
  w.Uint32(0);
  return w;
}

bool ReadResolved(const _DbusMessage& answer, _FoundService& found, std::string& why) {
  if (answer.type == _DbusMessage::kError) {
    why = DbusErrorText(answer);
    return false;
  }
  CDbusReader r(answer);
  int32_t interface = 0, protocol = 0, addressProtocol = 0;
  std::string type, domain;
  uint16_t port = 0;
  if (!r.Int32(interface) || !r.Int32(protocol) || !r.String(found.name) || !r.String(type) ||
      !r.String(domain) || !r.String(found.host) || !r.Int32(addressProtocol) ||
      !r.String(found.address) || !r.Uint16(port)) {
    why = "an answer that does not read";
    return false;
  }
  const char* kind = BrowsedKind(type);
  found.kind = kind ? kind : "";
  found.port = port;
  if (!kind || !Fit(found.name, kMaxLabel) || !Fit(found.host, kMaxName) ||
      !IsAddress(found.address) || port == 0) {
    why = "a service of an unprintable name, host or address, or of no port";
    return false;
  }
  return true;
}
