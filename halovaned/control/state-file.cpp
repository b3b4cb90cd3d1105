#include "state-file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "command.h"
#include "files.h"
#include "json-value.h"
#include "log.h"

std::string StateJson(const _SavedState& state) {
  std::string out = "{\"version\":1,\"power\":";
  out += state.power ? "true" : "false";
  out += ",\"brightness\":" + std::to_string(state.brightness) + ",\"sources\":[";
  for (size_t i = 0; i < state.sources.size(); i++) {
    const _HeldSource& s = state.sources[i];
    out += i ? ",{" : "{";
    out += "\"kind\":";
    AppendJsonAscii(out, s.kind);
    out += ",\"priority\":" + std::to_string(s.priority);
    if (s.kind == "colour") {
      out += ",\"rgb\":\"" + HexColour(s.rgb) + "\"";
    } else {
      out += ",\"name\":";
      AppendJsonAscii(out, s.effect);
      out += ",\"params\":";
      AppendJsonStringObject(out, s.params);
    }
    out += '}';
  }
  out += "]}\n";
  return out;
}

namespace {

// As the commands take them: 50.7 is no brightness.
bool Whole(const CJsonValue* v, int min, int max, int& out) {
  long long whole = 0;
  if (!v || !v->Whole(min, max, whole))
    return false;
  out = static_cast<int>(whole);
  return true;
}

}  // namespace

bool ParseStateJson(const std::string& text, _SavedState& state, std::string& error) {
  CJsonValue json;
  if (!CJsonValue::Parse(text, json, error))
    return false;
  const CJsonValue* version = json.Find("version");
  const CJsonValue* power = json.Find("power");
  const CJsonValue* brightness = json.Find("brightness");
  const CJsonValue* sources = json.Find("sources");
  if (!version || !version->IsNumber() || version->Number() != 1) {
    error = "not a state file of this version";
    return false;
  }
  _SavedState s;
  if (!power || !power->IsBool() || !Whole(brightness, 0, 100, s.brightness) || !sources ||
      !sources->IsArray()) {
    error = "power, brightness (a whole 0 to 100) or sources missing or out of range";
    return false;
  }
  s.power = power->Bool();
  for (const CJsonValue& item : sources->Items()) {
    const CJsonValue* kind = item.Find("kind");
    _HeldSource h;
    if (!kind || !kind->IsString() || !Whole(item.Find("priority"), 0, kMaxPriority, h.priority)) {
      error = "a source without kind or priority 0 to " + std::to_string(kMaxPriority);
      return false;
    }
    h.kind = kind->String();
    const CJsonValue* rgb = item.Find("rgb");
    const CJsonValue* name = item.Find("name");
    const CJsonValue* params = item.Find("params");
    if (h.kind == "colour" && rgb && rgb->IsString() && ParseHexColour(rgb->String(), h.rgb)) {
    } else if (h.kind == "effect" && name && name->IsString() && params && params->IsObject()) {
      h.effect = name->String();
      for (const auto& p : params->Members()) {
        if (!p.second.IsString()) {
          error = "an effect's parameter that is not a string";
          return false;
        }
        h.params.emplace_back(p.first, p.second.String());
      }
    } else {
      error = "a source that is neither a colour nor an effect";
      return false;
    }
    s.sources.push_back(h);
  }
  state = s;
  return true;
}

bool CStateFile::Load(_SavedState& state) {
  if (m_path.empty())
    return false;
  std::string problem, text;
  const int fd = OpenRegularFile(m_path, O_RDONLY, problem);
  if (fd == -1 && access(m_path.c_str(), F_OK) != 0 && errno == ENOENT)
    return false;  // a first start
  if (fd < 0) {
    Log("warning: state " + m_path + " cannot be read (" + problem +
        "); starting from the defaults");
    return false;
  }
  if (!ReadAndClose(fd, 1 << 20, text, problem)) {
    Log("warning: state " + m_path + " cannot be read (" +
        (problem.empty() ? "larger than 1 MiB" : problem) + "); starting from the defaults");
    return false;
  }
  if (!ParseStateJson(text, state, problem)) {
    Log("warning: state " + m_path + " is damaged (" + problem + "); starting from the defaults");
    return false;
  }
  return true;
}

bool CStateFile::Write(const _SavedState& state) {
  std::string problem;
  if (!ReplaceFile(m_path, StateJson(state), 0644, false, problem)) {
    if (!m_failing)
      Log("cannot write the state " + m_path + ": " + problem +
          "; trying again after the next change");
    m_failing = true;
    return false;
  }
  if (m_failing)
    Log("state " + m_path + " written again");
  m_failing = false;
  return true;
}

int64_t CStateFile::Service(int64_t nowUs, const CMixer& mixer) {
  if (!m_dirty || m_path.empty())
    return -1;
  const int64_t due = m_wrote ? m_lastWriteUs + kMinIntervalUs : nowUs;
  if (nowUs < due)
    return due;
  m_dirty = false;
  m_wrote = true;
  m_lastWriteUs = nowUs;
  Write(mixer.Saved());
  return -1;
}

void CStateFile::Flush(const _SavedState& state) {
  if (m_dirty && !m_path.empty())
    Write(state);
  m_dirty = false;
}
