#include "hue-clip.h"

#include <strings.h>

#include "hex.h"
#include "https.h"
#include "json-value.h"
#include "protocol.h"

namespace {

const int kCallMs = 5000;
const size_t kMaxAnswer = 1 << 20;

const std::string& Text(const CJsonValue& object, const char* key) {
  static const std::string none;
  const CJsonValue* v = object.Find(key);
  return v && v->IsString() ? v->String() : none;
}

double Number(const CJsonValue* object, const char* key) {
  const CJsonValue* v = object ? object->Find(key) : nullptr;
  return v && v->IsNumber() ? v->Number() : 0;
}

// What a bridge gives that goes into the lines of later requests and the stream: printable,
// without blanks.
bool Token(const std::string& text, size_t most) {
  for (char c : text)
    if (c <= ' ' || c > '~')
      return false;
  return !text.empty() && text.size() <= most;
}

// An area's id: a UUID in its 36 characters.
bool Uuid(const std::string& id) {
  if (id.size() != 36)
    return false;
  for (size_t i = 0; i < id.size(); i++) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-'
             : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// What CLIP v2 says went wrong: its errors' descriptions.
std::string ClipErrors(const std::string& body) {
  CJsonValue json;
  std::string error, out;
  if (!CJsonValue::Parse(body, json, error, kMaxAnswer))
    return "";
  const CJsonValue* errors = json.Find("errors");
  if (errors && errors->IsArray())
    for (const CJsonValue& e : errors->Items())
      out += (out.empty() ? "" : "; ") + Text(e, "description");
  return out;
}

// One request over HTTPS; kDone with the bridge's answer, whatever its status.
EHueCall Ask(const _HueTarget& target, const char* method, const std::string& path,
             const std::string& body, bool keyed, _HttpReply& reply, std::string& certificate,
             std::string& error) {
  _HttpsRequest request;
  request.host = target.host;
  request.port = target.port;
  request.method = method;
  request.path = path;
  request.body = body;
  request.pin = target.pin;
  if (keyed)
    request.headers.emplace_back("hue-application-key", target.applicationKey);
  const EHttps result = Https(request, kCallMs, reply, certificate, error);
  if (result == EHttps::kDone)
    return EHueCall::kDone;
  const std::string bridge = BridgeName(target.host, target.port);
  if (result == EHttps::kFailed) {
    error.insert(0, "cannot reach the bridge " + bridge + ": ");
    return EHueCall::kFailed;
  }
  error = "the certificate of " + bridge +
          " is not the one the bridge showed when it was paired, so nothing was sent to it: "
          "another device answers at its address, or the bridge was reset or replaced (then "
          "pair again with halovanectl hue pair " +
          bridge + ")";
  return EHueCall::kCertificate;
}

// A call of the CLIP API; kDone with a 2xx answer.
EHueCall Call(const _HueTarget& target, const char* method, const std::string& path,
              const std::string& body, _HttpReply& reply, std::string& error) {
  std::string certificate;
  const EHueCall result = Ask(target, method, path, body, true, reply, certificate, error);
  if (result != EHueCall::kDone || reply.status / 100 == 2)
    return result;
  if (reply.status == 401 || reply.status == 403) {
    error =
        "the bridge does not know this pairing's key (removed in the Hue app, or the bridge "
        "was reset): pair again with halovanectl hue pair " +
        BridgeName(target.host, target.port);
  } else {
    error = "the bridge answered " + path + " with HTTP " + std::to_string(reply.status);
    const std::string why = ClipErrors(reply.body);
    if (!why.empty())
      error += ": " + why;
  }
  return EHueCall::kFailed;
}

}  // namespace

std::string HueDeviceType(const std::string& host) {
  const std::string type = "halovane#" + host;
  return type.substr(0, 40);
}

int ParsePairing(const std::string& body, std::string& applicationKey, std::string& clientKey,
                 std::string& error) {
  CJsonValue json;
  if (!CJsonValue::Parse(body, json, error) || !json.IsArray()) {
    error = "the bridge's answer to pairing is not what a Hue bridge answers";
    return -1;
  }
  for (const CJsonValue& item : json.Items()) {
    if (const CJsonValue* success = item.Find("success")) {
      applicationKey = Text(*success, "username");
      clientKey = Text(*success, "clientkey");
      std::vector<uint8_t> psk;
      if (Token(applicationKey, 128) && clientKey.size() == 32 && ParseHexBytes(clientKey, psk))
        return 1;
      error =
          "the bridge paired without a client key for the entertainment stream (its "
          "firmware may be too old for entertainment areas)";
      return -1;
    }
    if (const CJsonValue* failed = item.Find("error")) {
      if (Number(failed, "type") == 101)
        return 0;
      error = "the bridge refused: " + Text(*failed, "description");
      return -1;
    }
  }
  error = "the bridge's answer to pairing holds neither keys nor an error";
  return -1;
}

bool ParseAreas(const std::string& body, std::vector<_HueArea>& areas, std::string& error) {
  areas.clear();
  CJsonValue json;
  if (!CJsonValue::Parse(body, json, error, kMaxAnswer)) {
    error = "the bridge's list of areas is not JSON: " + error;
    return false;
  }
  const CJsonValue* data = json.Find("data");
  if (!data || !data->IsArray()) {
    error = "the bridge's list of areas has no data";
    return false;
  }
  for (const CJsonValue& item : data->Items()) {
    _HueArea area;
    area.id = Text(item, "id");
    if (const CJsonValue* metadata = item.Find("metadata"))
      area.name = Text(*metadata, "name");
    area.type = Text(item, "configuration_type");
    area.active = Text(item, "status") == "active";
    if (const CJsonValue* streamer = item.Find("active_streamer"))
      area.streamer = Text(*streamer, "rid");
    const CJsonValue* channels = item.Find("channels");
    if (channels && channels->IsArray())
      for (const CJsonValue& c : channels->Items()) {
        _HueChannel channel;
        channel.id = static_cast<int>(Number(&c, "channel_id"));
        const CJsonValue* position = c.Find("position");
        channel.x = Number(position, "x");
        channel.y = Number(position, "y");
        channel.z = Number(position, "z");
        area.channels.push_back(channel);
      }
    // The stream names the area by its id.
    if (Uuid(area.id))
      areas.push_back(area);
  }
  return true;
}

std::string AreaWord(const std::string& name) {
  std::string word = name;
  for (char& c : word)
    if (c == ' ')
      c = '_';
  return word;
}

_HueOffer AreaOffer(const _HueArea& area, bool only) {
  const std::string word = AreaWord(area.name);
  // Printable without a blank, and no '#', which would start a comment.
  bool plain = !word.empty() && word.size() <= 64;
  for (char c : word)
    plain = plain && c > ' ' && c <= '~' && c != '#';
  _HueOffer offer{"hue", plain ? word : area.id};
  if (!only) {
    offer.device = "hue-";
    for (char c : word)
      offer.device += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!plain || !protocol::ValidName(offer.device))
      offer.device = "hue-" + area.id.substr(0, 8);
  }
  return offer;
}

const _HueArea* FindArea(const std::vector<_HueArea>& areas, const std::string& given) {
  for (const _HueArea& a : areas)
    if (a.id == given)
      return &a;
  for (const _HueArea& a : areas)
    if (strcasecmp(AreaWord(a.name).c_str(), given.c_str()) == 0)
      return &a;
  return nullptr;
}

EHueCall HuePair(const _HueTarget& target, const std::string& deviceType, _HueKeys& keys,
                 std::string& error) {
  std::string body = "{\"devicetype\":";
  AppendJsonAscii(body, deviceType);
  body += ",\"generateclientkey\":true}";
  _HttpReply reply;
  const EHueCall result = Ask(target, "POST", "/api", body, false, reply, keys.certificate, error);
  if (result != EHueCall::kDone)
    return result;
  const int paired = ParsePairing(reply.body, keys.applicationKey, keys.clientKey, error);
  return paired > 0 ? EHueCall::kDone : paired == 0 ? EHueCall::kLinkButton : EHueCall::kFailed;
}

bool PairedTarget(const std::string& keysPath, const std::string& host, int port,
                  _HueTarget& target, _HueKeys& keys, std::string& error) {
  std::vector<_HueKeys> bridges;
  if (!LoadHueKeys(keysPath, bridges, error))
    return false;
  const std::string bridge = BridgeName(host, port);
  const _HueKeys* found = FindHueKeys(bridges, bridge);
  if (!found) {
    error = "not paired with the bridge " + bridge + ": pair it with halovanectl hue pair " +
            bridge + " and press its link button";
    return false;
  }
  keys = *found;
  target.host = host;
  target.port = port;
  target.pin = keys.certificate;
  target.applicationKey = keys.applicationKey;
  return true;
}

EHueCall HueApplicationId(const _HueTarget& target, std::string& id, std::string& error) {
  _HttpReply reply;
  const EHueCall result = Call(target, "GET", "/auth/v1", "", reply, error);
  if (result != EHueCall::kDone)
    return result;
  const std::string* header = reply.Header("hue-application-id");
  if (!header || !Token(*header, 128)) {
    error =
        "the bridge gave no hue-application-id (its firmware may be too old for the CLIP "
        "API v2)";
    return EHueCall::kFailed;
  }
  id = *header;
  return EHueCall::kDone;
}

EHueCall HueAreas(const _HueTarget& target, std::vector<_HueArea>& areas, std::string& error) {
  _HttpReply reply;
  const EHueCall result =
      Call(target, "GET", "/clip/v2/resource/entertainment_configuration", "", reply, error);
  if (result != EHueCall::kDone)
    return result;
  return ParseAreas(reply.body, areas, error) ? EHueCall::kDone : EHueCall::kFailed;
}

EHueCall HueAreaAction(const _HueTarget& target, const std::string& id, bool start,
                       std::string& error) {
  _HttpReply reply;
  return Call(target, "PUT", "/clip/v2/resource/entertainment_configuration/" + id,
              start ? "{\"action\":\"start\"}" : "{\"action\":\"stop\"}", reply, error);
}
