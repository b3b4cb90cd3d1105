#pragma once

// The settings of a lights file that name a file or a device node on the server: the
// token's file, MQTT's password file and certificate, a serial device's path. The page
// and halovanectl may change the lights and the devices, but not these: what the server
// reads or opens on its machine is for the machine's own user to name.

#include <string>
#include <vector>

#include "config.h"

// A message "FILE:LINE: ..." for each such setting that `next` (read from `nextText`)
// adds, changes or removes against `now`; none when they are all the same.
std::vector<std::string> GuardedChanges(const _Config& now, const _Config& next,
                                        const std::string& nextText);
