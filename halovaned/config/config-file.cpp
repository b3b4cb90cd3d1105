#include "config-file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config-guard.h"
#include "config.h"
#include "files.h"
#include "json-value.h"
#include "words.h"

namespace {

// Where a write lands: the file a link points to, so that the link stays one.
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Asked with the server's own user and groups, as the write will be.
bool MayWrite(const std::string& path, std::string& why) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
    return true;
  why = "the server may not write " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string ConfigTag(const std::string& text) {
  // FNV-1a: what tells two versions of one file apart, not a secret.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text)
    hash = (hash ^ c) * 1099511628211ull;
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%016llx-%zx\"", static_cast<unsigned long long>(hash),
                text.size());
  return tag;
}

bool TagMatches(const std::string& ifMatch, const std::string& tag) {
  if (Trim(ifMatch).empty())
    return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = ifMatch.find(',', start);
    const std::string one = Trim(ifMatch.substr(start, comma - start));
    if (one == "*" || one == tag)
      return true;
    if (comma == std::string::npos)
      return false;
    start = comma + 1;
  }
}

bool ConfigWritable(const std::string& path, std::string& why) {
  // The new file is made beside the old one and renamed over it, and the old one is
  // kept by a second name: both the folder and the file must be the server's to write.
  const std::string real = RealPath(path);
  return MayWrite(FolderOf(real), why) && MayWrite(real, why);
}

EConfigSave SaveConfigText(const std::string& path, const std::string& text,
                           const std::string& ifMatch, std::vector<std::string>& messages) {
  messages.clear();
  std::string current, error;
  if (!ReadConfigText(path, current, error)) {
    messages.push_back(error);
    return EConfigSave::kUnwritable;
  }
  if (!TagMatches(ifMatch, ConfigTag(current))) {
    messages.push_back(path +
                       " changed since it was read; read it again and make the change there");
    return EConfigSave::kStale;
  }
  _Config next, now;
  if (!ParseConfig(text, path, next, messages))
    return EConfigSave::kBad;
  std::vector<std::string> ignored;
  if (!ParseConfig(current, path, now, ignored)) {
    messages.push_back(path +
                       ": the file on the machine has errors of its own, so what it names on the "
                       "server can't be kept; mend it on the machine first");
    return EConfigSave::kBad;
  }
  messages = GuardedChanges(now, next, text);
  if (!messages.empty())
    return EConfigSave::kBad;
  std::string why;
  if (!ConfigWritable(path, why)) {
    messages.push_back(why);
    return EConfigSave::kUnwritable;
  }
  const std::string real = RealPath(path);
  struct stat status;
  const mode_t mode = stat(real.c_str(), &status) == 0 ? status.st_mode & 0777 : 0644;
  std::string problem;
  if (!ReplaceFile(real, text, mode, /*backup=*/true, problem)) {
    messages.push_back("cannot write " + real + ": " + problem);
    return EConfigSave::kUnwritable;
  }
  return EConfigSave::kSaved;
}

std::string SaveError(EConfigSave result) {
  switch (result) {
    case EConfigSave::kBad:
      return "the lights file was not written: it has errors, or changes what only the "
             "machine's own file may";
    case EConfigSave::kStale:
      return "the lights file was not written: it changed on the server since it was read";
    case EConfigSave::kUnwritable:
      return "the lights file cannot be written here";
    case EConfigSave::kSaved:
      break;
  }
  return "";
}

std::string SaveRefusalJson(EConfigSave result, const std::vector<std::string>& messages,
                            size_t limit) {
  std::string out = "{\"error\":";
  AppendJsonAscii(out, SaveError(result));
  out += ",\"messages\":[";
  size_t told = 0;
  for (const std::string& m : messages) {
    std::string one;
    AppendJsonAscii(one, m);
    if (out.size() + one.size() + 3 > limit)
      break;
    out += (told++ ? "," : "") + one;
  }
  return out + "]}";
}
