/*
 * Picks an E1.31 datagram apart by fixed byte offsets, numbers big-endian, and collects packets by
 * universe until as many different universes as asked for are in or none comes in time. A wrong
 * fixed field fails the test but decoding goes on; only a datagram under 126 bytes is given up.
 */
#include "e131-decode.h"

#include <gtest/gtest.h>

int Byte(const std::string& d, size_t at) {
  // Through unsigned char, since a byte such as 0xA1 would turn negative where char is signed.
  return static_cast<unsigned char>(d[at]);
}

int Word(const std::string& d, size_t at) {
  return Byte(d, at) << 8 | Byte(d, at + 1);
}

long Long(const std::string& d, size_t at) {
  return static_cast<long>(Word(d, at)) << 16 | Word(d, at + 2);
}

bool DecodeE131(const std::string& d, _E131& p) {
  EXPECT_GE(d.size(), 126u);
  if (d.size() < 126)
    return false;
  const size_t size = d.size();
  EXPECT_EQ(Word(d, 0), 0x0010);
  EXPECT_EQ(Word(d, 2), 0);
  EXPECT_EQ(d.substr(4, 12), std::string("ASC-E1.17\0\0\0", 12));
  // The low 12 bits count the bytes from this field to the end: a datagram of 636 has 0x7000 |
  // 620.
  EXPECT_EQ(Word(d, 16), static_cast<int>(0x7000 | (size - 16)));
  EXPECT_EQ(Long(d, 18), 4);
  p.cid = Hex(d.substr(22, 16));
  EXPECT_EQ(Word(d, 38), static_cast<int>(0x7000 | (size - 38)));
  EXPECT_EQ(Long(d, 40), 2);
  const std::string name = d.substr(44, 64);
  p.source = name.substr(0, name.find('\0'));
  EXPECT_EQ(name.find_first_not_of('\0', p.source.size()), std::string::npos) << "zero-padded";
  p.priority = Byte(d, 108);
  EXPECT_EQ(Word(d, 109), 0);
  p.sequence = Byte(d, 111);
  p.options = Byte(d, 112);
  p.universe = Word(d, 113);
  EXPECT_EQ(Word(d, 115), static_cast<int>(0x7000 | (size - 115)));
  EXPECT_EQ(Byte(d, 117), 0x02);
  EXPECT_EQ(Byte(d, 118), 0xA1);
  EXPECT_EQ(Word(d, 119), 0);
  EXPECT_EQ(Word(d, 121), 1);
  EXPECT_EQ(Word(d, 123), static_cast<int>(size - 125));
  EXPECT_EQ(Byte(d, 125), 0);
  p.channels = d.substr(126);
  return true;
}

std::map<int, _E131> E131Frame(CUdpPeer& peer, size_t universes, int timeoutMs) {
  std::map<int, _E131> frame;
  std::string d;
  while (frame.size() < universes && peer.Receive(d, timeoutMs)) {
    _E131 p;
    if (DecodeE131(d, p))
      frame[p.universe] = p;
  }
  return frame;
}
