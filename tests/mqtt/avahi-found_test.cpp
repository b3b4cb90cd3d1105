// What the Avahi daemon's browse says, read from bytes as the bus carries them: an item
// of ServiceBrowser's signals and ResolveService's answer, and what is not kept of them.
#include "avahi-found.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bytes.h"

namespace {

// ResolveService's answer for "Hall" on interface 2 over IPv4, as the daemon marshals it:
// iissssisqaayu, each value at its alignment.
_DbusMessage ResolvedHall() {
  _DbusMessage m;
  m.type = _DbusMessage::kReturn;
  m.replySerial = 9;
  m.signature = "iissssisqaayu";
  m.body = Bytes({2, 0, 0, 0, 0, 0, 0, 0}) +                        // interface, protocol
           Bytes({4, 0, 0, 0}) + "Hall" + Bytes({0, 0, 0, 0}) +     // name, to 20
           Bytes({10, 0, 0, 0}) + "_wled._tcp" + Bytes({0, 0}) +    // type, to 36
           Bytes({5, 0, 0, 0}) + "local" + Bytes({0, 0, 0}) +       // domain, to 48
           Bytes({15, 0, 0, 0}) + "wled-hall.local" + Bytes({0}) +  // host, at 68
           Bytes({0, 0, 0, 0}) +                                    // aprotocol
           Bytes({12, 0, 0, 0}) + "192.168.7.50" + Bytes({0, 0}) +  // address, to 90
           Bytes({81, 0, 0, 0}) +                                   // port, to 92
           Bytes({7, 0, 0, 0, 3, 0, 0, 0}) + "v=1" + Bytes({0}) +   // TXT, to 104
           Bytes({4, 0, 0, 0});                                     // flags
  return m;
}

TEST(AvahiFound, AResolvedServiceReadsWhole) {
  _FoundService found;
  std::string why;
  ASSERT_TRUE(ReadResolved(ResolvedHall(), found, why)) << why;
  EXPECT_EQ(found.kind, "wled");
  EXPECT_EQ(found.name, "Hall");
  EXPECT_EQ(found.host, "wled-hall.local");
  EXPECT_EQ(found.address, "192.168.7.50");
  EXPECT_EQ(found.port, 81);
}

// The same answer with one value changed, marshalled by the writer that the unit tests
// of the message format check byte for byte.
_DbusMessage Resolved(const std::string& name, const std::string& type, const std::string& host,
                      const std::string& address, uint16_t port) {
  CDbusWriter w;
  w.Int32(2);
  w.Int32(0);
  w.String(name);
  w.String(type);
  w.String("local");
  w.String(host);
  w.Int32(0);
  w.String(address);
  w.Uint16(port);
  w.ByteArrays({});
  w.Uint32(0);
  _DbusMessage m;
  m.type = _DbusMessage::kReturn;
  m.signature = w.Signature();
  m.body = w.Body();
  return m;
}

TEST(AvahiFound, WhatIsNotFitToShowIsRefused) {
  _FoundService found;
  std::string why;
  const std::string longest(63, 'n');
  EXPECT_TRUE(
      ReadResolved(Resolved(longest, "_hue._tcp", "hue.local", "fe80::1", 443), found, why));
  EXPECT_EQ(found.kind, "hue");
  EXPECT_TRUE(ReadResolved(Resolved("K\xc3\xbc"
                                    "che",
                                    "_wled._tcp", "k.local", "10.0.0.1", 80),
                           found, why));

  struct _Case {
    const char* what;
    _DbusMessage answer;
  } cases[] = {
      {"a name with a terminal's escape", Resolved("a\x1b[2Jb", "_wled._tcp", "h", "10.0.0.1", 80)},
      {"a name of a C1 control", Resolved("a\xc2\x9b"
                                          "b",
                                          "_wled._tcp", "h", "10.0.0.1", 80)},
      {"a name that is no UTF-8", Resolved("a\xff", "_wled._tcp", "h", "10.0.0.1", 80)},
      {"a name over 63 bytes", Resolved(longest + "n", "_wled._tcp", "h", "10.0.0.1", 80)},
      {"an empty name", Resolved("", "_wled._tcp", "h", "10.0.0.1", 80)},
      {"a host with a newline", Resolved("n", "_wled._tcp", "h\nx", "10.0.0.1", 80)},
      {"a host over 255 bytes", Resolved("n", "_wled._tcp", std::string(256, 'h'), "10.0.0.1", 80)},
      {"no address", Resolved("n", "_wled._tcp", "h", "", 80)},
      {"no address but a name", Resolved("n", "_wled._tcp", "h", "wled.local", 80)},
      {"no port", Resolved("n", "_wled._tcp", "h", "10.0.0.1", 0)},
      {"a type not browsed", Resolved("n", "_http._tcp", "h", "10.0.0.1", 80)},
  };
  for (const _Case& c : cases) {
    EXPECT_FALSE(ReadResolved(c.answer, found, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }

  _DbusMessage cut = ResolvedHall();
  cut.body.resize(80);  // inside the address
  why.clear();
  EXPECT_FALSE(ReadResolved(cut, found, why));
  EXPECT_EQ(why, "an answer that does not read");

  _DbusMessage error;
  error.type = _DbusMessage::kError;
  error.errorName = "org.freedesktop.Avahi.TimeoutError";
  error.signature = "s";
  CDbusWriter message;
  message.String("Timeout reached");
  error.body = message.Body();
  EXPECT_FALSE(ReadResolved(error, found, why));
  EXPECT_EQ(why, "org.freedesktop.Avahi.TimeoutError: Timeout reached");
}

// ItemNew's arguments, as the daemon sends them: iisssu.
_DbusMessage Item(const std::string& name, const std::string& type) {
  CDbusWriter w;
  w.Int32(3);
  w.Int32(0);
  w.String(name);
  w.String(type);
  w.String("local");
  w.Uint32(0);
  _DbusMessage m;
  m.type = _DbusMessage::kSignal;
  m.path = "/Client1/ServiceBrowser1";
  m.interface = "org.freedesktop.Avahi.ServiceBrowser";
  m.member = "ItemNew";
  m.signature = w.Signature();
  m.body = w.Body();
  return m;
}

TEST(AvahiFound, ABrowsedItemIsReadAndResolvedAsItCame) {
  _BrowseItem item;
  ASSERT_TRUE(ReadBrowseItem(Item("Hall", "_wled._tcp"), item));
  EXPECT_EQ(item.interface, 3);
  EXPECT_EQ(item.protocol, 0);
  EXPECT_EQ(item.name, "Hall");
  EXPECT_EQ(item.type, "_wled._tcp");
  EXPECT_EQ(item.domain, "local");
  // Resolved on its own interface, for an IPv4 address.
  const CDbusWriter args = ResolveArgs(item);
  EXPECT_EQ(args.Signature(), "iisssiu");
  EXPECT_EQ(args.Body(), Bytes({3, 0, 0, 0, 0, 0, 0, 0}) + Bytes({4, 0, 0, 0}) + "Hall" +
                             Bytes({0, 0, 0, 0}) + Bytes({10, 0, 0, 0}) + "_wled._tcp" +
                             Bytes({0, 0}) + Bytes({5, 0, 0, 0}) + "local" + Bytes({0, 0, 0}) +
                             Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BrowseArgs("_hue._tcp").Signature(), "iissu");

  EXPECT_FALSE(ReadBrowseItem(Item("a\x1b[2Jb", "_wled._tcp"), item));
  EXPECT_FALSE(ReadBrowseItem(Item(std::string(64, 'n'), "_wled._tcp"), item));
  EXPECT_FALSE(ReadBrowseItem(Item("Printer", "_ipp._tcp"), item));
  _DbusMessage failure = Item("Hall", "_wled._tcp");
  failure.signature = "s";  // a Failure's error, not an item
  EXPECT_FALSE(ReadBrowseItem(failure, item));
}

}  // namespace
