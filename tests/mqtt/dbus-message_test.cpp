// D-Bus messages as the bus carries them, and the system bus's address: the bytes of
// the calls the announcement makes, the header of a message of either byte order, and
// what no message is.
#include "dbus-message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bytes.h"
#include "dbus-bus.h"

namespace {

// The arguments of the entry group's AddService, each aligned as its type wants.
TEST(DbusMessage, ABodyIsMarshalledWithItsAlignment) {
  CDbusWriter w;
  w.Int32(-1);
  w.Int32(-1);
  w.Uint32(0);
  w.String("ab");
  w.String("t");
  w.String("");
  w.String("");
  w.Uint16(80);
  w.ByteArrays({"path=/"});
  EXPECT_EQ(w.Signature(), "iiussssqaay");
  const std::string expected =
      Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0,   0,  0, 0,  // i i u
             2,    0,    0,    0,    'a',  'b',  0,    0,                    // "ab", padding
             1,    0,    0,    0,    't',  0,    0,    0,                    // "t", padding
             0,    0,    0,    0,    0,    0,    0,    0,                    // "", padding
             0,    0,    0,    0,    0,    0,                                // "", to 2
             80,   0,                                                        // q
             10,   0,    0,    0,                                            // aay: 10 bytes
             6,    0,    0,    0,    'p',  'a',  't',  'h',  '=', '/'});
  EXPECT_EQ(w.Body(), expected);
}

TEST(DbusMessage, WhatIsEncodedDecodesAsItWas) {
  _DbusMessage m;
  m.type = _DbusMessage::kCall;
  m.flags = 2;
  m.serial = 7;
  m.destination = "org.freedesktop.Avahi";
  m.path = "/Client1/EntryGroup1";
  m.interface = "org.freedesktop.Avahi.EntryGroup";
  m.member = "AddService";
  CDbusWriter w;
  w.String("halovane on box");
  w.Uint16(24817);
  w.ByteArrays({"path=/", ""});
  m.signature = w.Signature();
  m.body = w.Body();
  std::string wire = EncodeDbusMessage(m);
  EXPECT_EQ(wire.size() % 8, m.body.size() % 8);  // the header ends on an 8-byte boundary
  const std::string next = EncodeDbusMessage(m);
  wire += next.substr(0, 5);  // and the start of the next
  _DbusMessage got;
  std::string error;
  ASSERT_EQ(DecodeDbusMessage(wire, 1 << 20, got, error), 1) << error;
  EXPECT_EQ(wire, next.substr(0, 5));  // the first is taken off the front
  EXPECT_EQ(got.type, m.type);
  EXPECT_EQ(got.flags, 2);
  EXPECT_EQ(got.serial, 7u);
  EXPECT_EQ(got.destination, m.destination);
  EXPECT_EQ(got.path, m.path);
  EXPECT_EQ(got.interface, m.interface);
  EXPECT_EQ(got.member, m.member);
  EXPECT_EQ(got.signature, "sqaay");
  CDbusReader r(got);
  std::string name;
  uint16_t port = 0;
  std::vector<std::string> txt;
  EXPECT_TRUE(r.String(name) && r.Uint16(port) && r.ByteArrays(txt));
  EXPECT_EQ(name, "halovane on box");
  EXPECT_EQ(port, 24817);
  EXPECT_THAT(txt, testing::ElementsAre("path=/", ""));
  // Nothing is there to read past the end, nor in another type.
  int32_t more = 0;
  EXPECT_FALSE(r.Int32(more));
  CDbusReader wrong(got);
  EXPECT_FALSE(wrong.Uint32(reinterpret_cast<uint32_t&>(more)));
  EXPECT_FALSE(wrong.String(name));  // after one failure, all
}

// A signal as a big-endian peer sends it, with a header field of a later version.
const std::string kBigEndianSignal = Bytes(
    {'B',  4, 0,   1, 0, 0,   0, 4, 0,   0,   0,   1, 0, 0, 0, 0x40,  // signal, body 4, serial 1
     1,    1, 'o', 0, 0, 0,   0, 1, '/', 0,   0,   0, 0, 0, 0, 0,     // PATH "/"
     2,    1, 's', 0, 0, 0,   0, 3, 'a', '.', 'b', 0, 0, 0, 0, 0,     // INTERFACE "a.b"
     3,    1, 's', 0, 0, 0,   0, 1, 'C', 0,   0,   0, 0, 0, 0, 0,     // MEMBER "C"
     8,    1, 'g', 0, 1, 'u', 0, 0,                                   // SIGNATURE "u"
     0x20, 1, 'u', 0, 0, 0,   0, 9,                                   // code 32: passed over
     0,    0, 0,   5});                                               // the body: 5

TEST(DbusMessage, EitherByteOrderIsRead) {
  std::string wire = kBigEndianSignal;
  _DbusMessage got;
  std::string error;
  ASSERT_EQ(DecodeDbusMessage(wire, 1 << 20, got, error), 1) << error;
  EXPECT_TRUE(wire.empty());
  EXPECT_EQ(got.type, _DbusMessage::kSignal);
  EXPECT_EQ(got.path, "/");
  EXPECT_EQ(got.interface, "a.b");
  EXPECT_EQ(got.member, "C");
  uint32_t value = 0;
  CDbusReader r(got);
  EXPECT_TRUE(r.Uint32(value));
  EXPECT_EQ(value, 5u);
}

TEST(DbusMessage, PartsWaitAndWhatIsNoMessageIsRefused) {
  for (size_t n = 0; n < kBigEndianSignal.size(); n++) {
    std::string part = kBigEndianSignal.substr(0, n);
    _DbusMessage got;
    std::string error;
    EXPECT_EQ(DecodeDbusMessage(part, 1 << 20, got, error), 0) << n;
    EXPECT_EQ(part.size(), n);
  }
  struct _Bad {
    const char* what;
    std::string bytes;
    size_t max;
  };
  std::string wrongType = kBigEndianSignal;
  wrongType[18] = 's';  // PATH as a STRING
  std::string version = kBigEndianSignal;
  version[3] = 2;
  std::string order = kBigEndianSignal;
  order[0] = 'x';
  std::string unterminated = kBigEndianSignal;
  unterminated[43] = 'x';  // "a.b" without its nul
  const _Bad bad[] = {
      {"too large", kBigEndianSignal, 64},
      {"a known field in another type", wrongType, 1 << 20},
      {"another protocol version", version, 1 << 20},
      {"no byte order", order, 1 << 20},
      {"a string without its nul", unterminated, 1 << 20},
  };
  for (const _Bad& b : bad) {
    std::string wire = b.bytes;
    _DbusMessage got;
    std::string error;
    EXPECT_EQ(DecodeDbusMessage(wire, b.max, got, error), -1) << b.what;
    EXPECT_FALSE(error.empty()) << b.what;
  }
}

TEST(DbusAddress, TheFirstUnixSocketOfTheList) {
  struct _Case {
    const char* addresses;
    const char* path;
    bool abstract;
  };
  const _Case cases[] = {
      {"unix:path=/var/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket", false},
      {"tcp:host=box,port=1;unix:abstract=/tmp/dbus-x,guid=12ab", "/tmp/dbus-x", true},
      {"unix:guid=12ab,path=/tmp/a%20b", "/tmp/a b", false},
  };
  for (const _Case& c : cases) {
    std::string path;
    bool abstract = !c.abstract;
    EXPECT_TRUE(SystemBusSocket(c.addresses, path, abstract)) << c.addresses;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(abstract, c.abstract);
  }
  std::string path;
  bool abstract = false;
  for (const char* none : {"tcp:host=box,port=1", "", "unix:tmpdir=/tmp", "unix:path="})
    EXPECT_FALSE(SystemBusSocket(none, path, abstract)) << none;
}

}  // namespace
