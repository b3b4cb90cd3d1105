// MQTT in a build without libmosquitto, such as the receiver's.
#include "mqtt.h"

std::unique_ptr<CMqtt> MakeMqtt(const _MqttConfig& config, CControl& control,
                                const std::string& pageUrl, std::string& error) {
  (void)config, (void)control, (void)pageUrl;
  error =
      "this halovaned was built without MQTT (libmosquitto was not found when it was built); "
      "leave out the mqtt line";
  return nullptr;
}
