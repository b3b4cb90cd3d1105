#include "hue-keys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "files.h"
#include "json-value.h"

namespace {

const size_t kMaxFile = 64 * 1024;

const char* const kFields[] = {"bridge", "applicationKey", "clientKey", "applicationId",
                               "certificate"};

std::string* Field(_HueKeys& keys, int i) {
  std::string* fields[] = {&keys.bridge, &keys.applicationKey, &keys.clientKey, &keys.applicationId,
                           &keys.certificate};
  return fields[i];
}

}  // namespace

std::string BridgeName(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

std::string HueKeysPath(const std::string& statePath) {
  if (statePath.empty())
    return "";
  const size_t slash = statePath.rfind('/');
  return (slash == std::string::npos ? std::string() : statePath.substr(0, slash + 1)) +
         "hue-bridges";
}

bool LoadHueKeys(const std::string& path, std::vector<_HueKeys>& bridges, std::string& error) {
  bridges.clear();
  struct stat status;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT)
    return true;
  std::string problem;
  const int fd = OpenRegularFile(path, O_RDONLY, problem);
  std::string text;
  CJsonValue json;
  if (fd < 0 || !ReadAndClose(fd, kMaxFile, text, problem) ||
      !CJsonValue::Parse(text, json, problem)) {
    error = "cannot read " + path + ": " + problem;
    return false;
  }
  const CJsonValue* list = json.Find("bridges");
  if (!list || !list->IsArray()) {
    error = path + " holds no list of bridges";
    return false;
  }
  for (const CJsonValue& item : list->Items()) {
    _HueKeys keys;
    for (int i = 0; i < 5; i++) {
      const CJsonValue* v = item.Find(kFields[i]);
      if (!v || !v->IsString()) {
        error = path + ": a bridge without " + kFields[i];
        return false;
      }
      *Field(keys, i) = v->String();
    }
    bridges.push_back(keys);
  }
  return true;
}

bool SaveHueKeys(const std::string& path, const _HueKeys& keys, std::string& error) {
  std::vector<_HueKeys> bridges;
  if (!LoadHueKeys(path, bridges, error))
    bridges.clear();  // a damaged file gives way to one that holds what is known
  bool replaced = false;
  for (_HueKeys& b : bridges)
    if (b.bridge == keys.bridge) {
      b = keys;
      replaced = true;
    }
  if (!replaced)
    bridges.push_back(keys);
  std::string out = "{\"bridges\":[";
  for (size_t b = 0; b < bridges.size(); b++) {
    out += b ? ",\n{" : "\n{";
    for (int i = 0; i < 5; i++) {
      out += i ? ",\"" : "\"";
      out += kFields[i];
      out += "\":";
      AppendJsonAscii(out, *Field(bridges[b], i));
    }
    out += "}";
  }
  out += "\n]}\n";
  std::string problem;
  if (!ReplaceFile(path, out, 0600, false, problem)) {
    error = "cannot write " + path + ": " + problem;
    return false;
  }
  return true;
}

const _HueKeys* FindHueKeys(const std::vector<_HueKeys>& bridges, const std::string& bridge) {
  for (const _HueKeys& b : bridges)
    if (b.bridge == bridge)
      return &b;
  return nullptr;
}
