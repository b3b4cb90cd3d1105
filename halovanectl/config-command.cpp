#include "config-command.h"

#include <cstdio>

#include "base64.h"
#include "json-value.h"
#include "link.h"

namespace {

const size_t kPart = 8192;          // raw bytes a line: some 11 KiB of base64
const size_t kMaxFile = 64 * 1024;  // what the server takes
const int kAttempts = 3;            // reads of a file that changes while it is read

// The file to send, at most `limit` bytes; "-" for standard input. False with the reason.
bool ReadInput(const std::string& path, size_t limit, std::string& text, std::string& error) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= limit)
    text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  if (f != stdin)
    std::fclose(f);
  if (failed || text.size() > limit) {
    error = failed ? "cannot read " + path
                   : path + " is larger than " + std::to_string(limit / 1024) +
                         " KiB, more than the server takes";
    return false;
  }
  return true;
}

int Fail(ELinkResult result, const std::string& reply) {
  if (result == ELinkResult::kUnreachable)
    return SayFailure(result, reply);
  // A new file refused: the reason, then each line's message on a line of its own.
  CJsonValue refusal;
  std::string error;
  if (CJsonValue::Parse(reply, refusal, error) && refusal.Find("error") &&
      refusal.Find("error")->IsString()) {
    std::fprintf(stderr, "halovanectl: refused: %s\n", refusal.Find("error")->String().c_str());
    if (const CJsonValue* messages = refusal.Find("messages"))
      for (const CJsonValue& m : messages->Items())
        if (m.IsString())
          std::fprintf(stderr, "%s\n", m.String().c_str());
    return kRefused;
  }
  return SayFailure(result, reply);
}

// The file in parts, the same version from the first to the last; the exit status.
int Get(CControlLink& link, std::string& text) {
  for (int attempt = 0; attempt < kAttempts; attempt++) {
    text.clear();
    std::string tag, reply;
    double size = 0;
    bool same = true;
    do {
      const ELinkResult result = link.Ask(
          "{\"command\":\"config-get\",\"offset\":" + std::to_string(text.size()) + "}", reply);
      if (result != ELinkResult::kOk)
        return Fail(result, reply);
      CJsonValue part;
      std::string error, bytes;
      const CJsonValue *s = nullptr, *t = nullptr, *d = nullptr;
      if (!CJsonValue::Parse(reply, part, error) || !(s = part.Find("size")) || !s->IsNumber() ||
          !(t = part.Find("tag")) || !t->IsString() || !(d = part.Find("data")) || !d->IsString() ||
          !FromBase64(d->String(), bytes) || (bytes.empty() && text.size() < s->Number())) {
        std::fprintf(stderr, "halovanectl: the server's answer is no part of its file\n");
        return kRefused;
      }
      same = tag.empty() || tag == t->String();
      tag = t->String();
      size = s->Number();
      text += bytes;
    } while (same && text.size() < size);
    if (same)
      return kDone;
  }
  std::fprintf(stderr, "halovanectl: the lights file kept changing while it was read\n");
  return kRefused;
}

int Put(CControlLink& link, const std::string& text, bool json) {
  std::string reply;
  for (size_t offset = 0;; offset += kPart) {
    const std::string part = text.substr(offset, kPart);
    const ELinkResult result = link.Ask(
        "{\"command\":\"config-put\",\"size\":" + std::to_string(text.size()) +
            ",\"offset\":" + std::to_string(offset) + ",\"data\":\"" + Base64(part) + "\"}",
        reply);
    if (result != ELinkResult::kOk)
      return Fail(result, reply);
    if (offset + kPart >= text.size())
      break;
  }
  if (json)
    std::printf("%s\n", reply.c_str());
  return kDone;
}

}  // namespace

int RunConfig(const _ConfigArgs& args, const std::string& host, int port, bool json,
              int timeoutMs) {
  std::string text, error;
  if (args.action == "put" && !ReadInput(args.file, kMaxFile, text, error)) {
    std::fprintf(stderr, "halovanectl: %s\n", error.c_str());
    return kUsage;
  }
  CControlLink link;
  if (!link.Open(host, port, timeoutMs, error)) {
    std::fprintf(stderr, "halovanectl: %s\n", error.c_str());
    return kUnreachable;
  }
  if (args.action == "put")
    return Put(link, text, json);
  const int status = Get(link, text);
  if (status == kDone)
    std::fwrite(text.data(), 1, text.size(), stdout);
  return status;
}
