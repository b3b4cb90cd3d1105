#pragma once

// The CID an E1.31 source sends: a UUID that stays the same when the server restarts.
// It is derived, not stored: a name-based UUID (version 5) of this host's identity and
// the device's name, so it needs no writable state and two hosts differ.

#include <cstdint>
#include <string>

// A version 5 UUID of `name` in `space`.
void NameUuid(const uint8_t space[16], const std::string& name, uint8_t uuid[16]);
// The CID of the device `device` on the host known as `host`.
void DeviceCid(const std::string& host, const std::string& device, uint8_t cid[16]);
// What tells this host from others: /etc/machine-id, or the host name where there is none.
std::string HostIdentity();
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string UuidText(const uint8_t uuid[16]);
