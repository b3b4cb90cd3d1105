#include "devices.h"

#include "adalight/adalight.h"
#include "ddp/ddp.h"
#include "e131/cid.h"
#include "e131/e131.h"
#include "hue/hue.h"
#include "opc/opc.h"
#include "wled/wled.h"

std::unique_ptr<CDevice> MakeDevice(const _DeviceConfig& config, const std::string& hueKeys) {
  if (config.type == "wled")
    return std::unique_ptr<CDevice>(new CWledDevice(config));
  if (config.type == "ddp")
    return std::unique_ptr<CDevice>(new CDdpDevice(config));
  if (config.type == "opc")
    return std::unique_ptr<CDevice>(new COpcDevice(config));
  if (config.type == "adalight")
    return std::unique_ptr<CDevice>(new CAdalightDevice(config));
  if (config.type == "hue")
    return std::unique_ptr<CDevice>(new CHueDevice(config, hueKeys));
  uint8_t cid[16];
  DeviceCid(HostIdentity(), config.name, cid);
  return std::unique_ptr<CDevice>(new CE131Device(config, cid));
}
