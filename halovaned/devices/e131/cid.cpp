#include "cid.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "host-name.h"
#include "sha1.h"

namespace {

// The name space of halovaned's E1.31 sources, ee8860e6-b4c8-4ea3-838d-0fcb0fbbe530.
const uint8_t kSpace[16] = {0xee, 0x88, 0x60, 0xe6, 0xb4, 0xc8, 0x4e, 0xa3,
                            0x83, 0x8d, 0x0f, 0xcb, 0x0f, 0xbb, 0xe5, 0x30};

}  // namespace

void NameUuid(const uint8_t space[16], const std::string& name, uint8_t uuid[16]) {
  std::vector<uint8_t> data(space, space + 16);
  data.insert(data.end(), name.begin(), name.end());
  uint8_t digest[20];
  Sha1(data.data(), data.size(), digest);
  std::memcpy(uuid, digest, 16);
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0f) | 0x50);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3f) | 0x80);
}

void DeviceCid(const std::string& host, const std::string& device, uint8_t cid[16]) {
  NameUuid(kSpace, host + "/" + device, cid);
}

std::string HostIdentity() {
  std::ifstream file("/etc/machine-id");
  std::string id;
  if (std::getline(file, id) && !id.empty())
    return id;
  const std::string name = HostName();
  return name.empty() ? "localhost" : name;
}

std::string UuidText(const uint8_t uuid[16]) {
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    std::snprintf(hex, sizeof hex, "%02x", uuid[i]);
    text += hex;
  }
  return text;
}
