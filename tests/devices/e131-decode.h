#pragma once

// E1.31 data packets as the test reads them, field by field from the protocol's
// description; the fixed fields are checked on the way (gtest expectations).

#include <map>
#include <string>

#include "peers.h"

// Big-endian numbers in a datagram.
int Byte(const std::string& d, size_t at);
int Word(const std::string& d, size_t at);
long Long(const std::string& d, size_t at);

struct _E131 {
  std::string cid, source;  // the CID in hex
  int priority = -1, sequence = -1, options = -1, universe = -1;
  std::string channels;
};

bool DecodeE131(const std::string& datagram, _E131& packet);
// The packets of one frame from `peer`, by universe.
std::map<int, _E131> E131Frame(CUdpPeer& peer, size_t universes, int timeoutMs);
