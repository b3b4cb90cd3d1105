#pragma once

// The device of a configured device line.

#include <memory>

#include "device-config.h"
#include "device.h"

std::unique_ptr<CDevice> MakeDevice(const _DeviceConfig& config);
