// The E1.31 source's CID: SHA-1 and name-based UUIDs against published values, and a
// CID that depends on the host and the device name and on nothing else.
#include <gtest/gtest.h>

#include <string>

#include "e131/cid.h"
#include "e131/sha1.h"

namespace {

std::string Sha1Hex(const std::string& text) {
  uint8_t digest[20];
  Sha1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  std::string hex;
  char two[3];
  for (uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

TEST(Cid, Sha1OfTheStandardsExamples) {
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Cid, ANameUuidAsRfc4122MakesIt) {
  // The DNS name space, and the version 5 UUID of "python.org" in it.
  const uint8_t dns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  uint8_t uuid[16];
  NameUuid(dns, "python.org", uuid);
  EXPECT_EQ(UuidText(uuid), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
}

TEST(Cid, StaysWithTheHostAndTheDeviceAndDiffersOtherwise) {
  uint8_t a[16], again[16], otherDevice[16], otherHost[16];
  DeviceCid("3d1219c7c4c5404aaa1f6d2a48adfda4", "tv", a);
  DeviceCid("3d1219c7c4c5404aaa1f6d2a48adfda4", "tv", again);
  DeviceCid("3d1219c7c4c5404aaa1f6d2a48adfda4", "tv2", otherDevice);
  DeviceCid("0a1219c7c4c5404aaa1f6d2a48adfda4", "tv", otherHost);
  EXPECT_EQ(UuidText(a), UuidText(again));
  EXPECT_NE(UuidText(a), UuidText(otherDevice));
  EXPECT_NE(UuidText(a), UuidText(otherHost));
  EXPECT_EQ(UuidText(a)[14], '5');                                          // version 5
  EXPECT_NE(std::string("89ab").find(UuidText(a)[19]), std::string::npos);  // RFC 4122 variant
  EXPECT_FALSE(HostIdentity().empty());
  EXPECT_EQ(HostIdentity(), HostIdentity());
}

}  // namespace
