#pragma once

// The calls a Hue bridge answers over HTTPS: pairing (the old API's POST /api), and the
// CLIP API v2's application id, entertainment areas and their start and stop. Each
// blocks up to a few seconds: for threads of their own only. The readers of the answers
// are apart, so that they are tested without a bridge.

#include <string>
#include <vector>

#include "hue-keys.h"

struct _HueChannel {
  int id = 0;
  double x = 0, y = 0, z = 0;  // -1 to 1: left to right, back to front, bottom to top
};

struct _HueArea {
  std::string id, name, type;
  bool active = false;   // streamed now
  std::string streamer;  // then, by this application id
  std::vector<_HueChannel> channels;
};

// Where the calls go: the bridge, the certificate it must show (empty at pairing) and
// the application key.
struct _HueTarget {
  std::string host;
  int port = 443;
  std::string pin;
  std::string applicationKey;
};

enum class EHueCall {
  kDone,
  kFailed,       // unreachable, or refused: the reason says which
  kCertificate,  // not the certificate it showed when it was paired
  kLinkButton,   // pairing: the link button is not pressed yet
};

// POST /api for a new application key and client key: kDone with them and the
// certificate's fingerprint in `keys`.
EHueCall HuePair(const _HueTarget& target, const std::string& deviceType, _HueKeys& keys,
                 std::string& error);
// The target of a paired bridge, and its keys; false with the reason (never paired, the
// keys file unreadable).
bool PairedTarget(const std::string& keysPath, const std::string& host, int port,
                  _HueTarget& target, _HueKeys& keys, std::string& error);
// GET /auth/v1: the application id, the stream's identity.
EHueCall HueApplicationId(const _HueTarget& target, std::string& id, std::string& error);
// GET /clip/v2/resource/entertainment_configuration.
EHueCall HueAreas(const _HueTarget& target, std::vector<_HueArea>& areas, std::string& error);
// PUT .../entertainment_configuration/ID {"action":"start"} or "stop".
EHueCall HueAreaAction(const _HueTarget& target, const std::string& id, bool start,
                       std::string& error);

// "halovane#HOST", within the 40 bytes the bridge takes.
std::string HueDeviceType(const std::string& host);
// The answer to POST /api: 1 with the keys, 0 for error 101 (the link button not
// pressed), -1 with the bridge's reason.
int ParsePairing(const std::string& body, std::string& applicationKey, std::string& clientKey,
                 std::string& error);
bool ParseAreas(const std::string& body, std::vector<_HueArea>& areas, std::string& error);
// The area `given` names: its id, or its name with each blank written as '_', in any case.
const _HueArea* FindArea(const std::vector<_HueArea>& areas, const std::string& given);
// The name as area= takes it.
std::string AreaWord(const std::string& name);
// The device line halovanectl and the page offer for `area`: its name (`hue` for a
// bridge's only area) and its area= key, the name where that is a word of the lights
// file, else the id.
struct _HueOffer {
  std::string device, key;
};
_HueOffer AreaOffer(const _HueArea& area, bool only);
