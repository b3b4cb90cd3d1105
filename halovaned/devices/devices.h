#pragma once

// The device of a configured device line; `hueKeys`: the file of the paired Hue bridges'
// keys.

#include <memory>
#include <string>

#include "device-config.h"
#include "device.h"

std::unique_ptr<CDevice> MakeDevice(const _DeviceConfig& config, const std::string& hueKeys = "");
