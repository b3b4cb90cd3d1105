// The lights file read and written through the control core: for the web view's
// /api/config, and in parts of a line each for halovanectl over the light protocol.
#include "base64.h"
#include "config-file.h"
#include "json-value.h"
#include "log.h"
#include "server.h"

namespace {

// A part of the file a line carries: base64 makes 8 KiB some 11 KiB, well within a line.
const size_t kPart = 8192;

bool Whole(const CJsonValue* v, double max, size_t& out) {
  if (!v || !v->IsNumber() || v->Number() < 0 || v->Number() > max ||
      v->Number() != static_cast<double>(static_cast<size_t>(v->Number())))
    return false;
  out = static_cast<size_t>(v->Number());
  return true;
}

}  // namespace

bool CServer::ConfigText(std::string& text, std::string& error) const {
  if (m_configPath.empty()) {
    error = "this server was given no lights file";
    return false;
  }
  return ReadConfigText(m_configPath, text, error);
}

EConfigSave CServer::SaveConfig(const std::string& text, const std::string& ifMatch,
                                std::vector<std::string>& messages) {
  if (m_configPath.empty()) {
    messages = {"this server was given no lights file"};
    return EConfigSave::kUnwritable;
  }
  const EConfigSave result = SaveConfigText(m_configPath, text, ifMatch, messages);
  if (result != EConfigSave::kSaved) {
    Log("lights file not written: " + (messages.empty() ? SaveError(result) : messages[0]));
    return result;
  }
  Log("lights file " + m_configPath + " written, the one before kept as " + m_configPath + ".bak");
  std::string error;
  if (!Reload(error)) {
    messages = {error};
    return EConfigSave::kBad;
  }
  return EConfigSave::kSaved;
}

bool CServer::HandleConfig(_Client& c, const std::string& json) {
  CJsonValue request;
  std::string error;
  if (!CJsonValue::Parse(json, request, error) || !request.IsObject())
    return false;
  const CJsonValue* command = request.Find("command");
  const std::string name = command && command->IsString() ? command->String() : "";
  if (name != "config-get" && name != "config-put")
    return false;
  size_t offset = 0;
  if (!Whole(request.Find("offset"), 1 << 30, offset)) {
    Reply(c, "NO " + name + ": \"offset\" must be a whole number of bytes");
    return true;
  }
  if (name == "config-get") {
    std::string text;
    if (!ConfigText(text, error)) {
      Reply(c, "NO " + error);
    } else if (offset > text.size()) {
      Reply(c, "NO config-get: offset " + std::to_string(offset) + " is past the end of the file");
    } else {
      std::string out = "{\"size\":" + std::to_string(text.size()) + ",\"tag\":";
      AppendJsonAscii(out, ConfigTag(text));
      out += ",\"offset\":" + std::to_string(offset) + ",\"data\":\"" +
             Base64(text.substr(offset, kPart)) + "\"}";
      Reply(c, "OK " + out);
    }
    return true;
  }
  // A part of a new file, in order from its start; the last one writes it.
  size_t size = 0;
  const CJsonValue* data = request.Find("data");
  const CJsonValue* tag = request.Find("if-match");
  std::string part;
  if (offset == 0)
    c.upload.clear();
  if (!Whole(request.Find("size"), kMaxConfigUpload, size) || !data || !data->IsString() ||
      (tag && !tag->IsString()) || !FromBase64(data->String(), part) || offset != c.upload.size() ||
      offset + part.size() > size) {
    c.upload.clear();
    Reply(c,
          "NO config-put: a part is {\"size\":BYTES,\"offset\":BYTES,\"data\":BASE64}, in order "
          "from offset 0, the whole at most " +
              std::to_string(kMaxConfigUpload / 1024) + " KiB");
    return true;
  }
  c.upload += part;
  if (c.upload.size() < size) {
    Reply(c, "OK {\"offset\":" + std::to_string(c.upload.size()) + "}");
    return true;
  }
  std::string text;
  text.swap(c.upload);
  std::vector<std::string> messages;
  const EConfigSave result = SaveConfig(text, tag ? tag->String() : "", messages);
  if (result != EConfigSave::kSaved) {
    Reply(c, "NO " + SaveRefusalJson(result, messages, protocol::kMaxLine / 2));
    return true;
  }
  _Status status;
  Status(status);
  Reply(c, "OK " + ControlJson(status));
  return true;
}
