#include "hue-bridges.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "detached.h"
#include "device-config.h"
#include "host-name.h"
#include "hue-clip.h"
#include "hue-keys.h"
#include "json-value.h"
#include "log.h"
#include "sockets.h"

namespace {

const size_t kMostJobs = 4;
const int64_t kForgetUs = 60 * 1000000LL;  // a result nobody asked for
const int kAskEveryMs = 1000;

}  // namespace

struct CHueBridges::_Job {
  // Set before the thread starts, read-only after.
  std::string action, host, bridge, keysPath;
  int port = 443;

  std::mutex mutex;
  const char* state = "asking";  // "waiting" (the link button), "paired", "done", "failed"
  std::string message;           // failed: why
  std::vector<_HueArea> areas;
  _HueKeys keys;  // paired: until the loop has kept them
  bool finished = false;
  bool kept = false;  // the loop has seen it finished
  bool told = false;  // a caller has been told the result
  int64_t finishedUs = 0;
  std::shared_ptr<_Job> self;  // held by the thread while it runs
};

namespace {

using Job = CHueBridges::_Job;

// Asks until the link button is pressed or the time is up; the keys and the target that
// must show the same certificate from now on.
bool Pair(Job& job, _HueTarget& target, _HueKeys& keys, std::string& error) {
  target.host = job.host;
  target.port = job.port;
  const std::string type = HueDeviceType(HostName().empty() ? "server" : HostName());
  const int64_t until = NowMs() + CHueBridges::kPairSeconds * 1000;
  for (;;) {
    const EHueCall result = HuePair(target, type, keys, error);
    if (result == EHueCall::kDone)
      break;
    if (result != EHueCall::kLinkButton)
      return false;
    if (NowMs() >= until) {
      error = "the link button was not pressed within " +
              std::to_string(CHueBridges::kPairSeconds) + " s: press it, then run halovanectl " +
              "hue pair " + job.bridge + " again";
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      job.state = "waiting";
    }
    usleep(kAskEveryMs * 1000);
  }
  keys.bridge = job.bridge;
  target.pin = keys.certificate;
  target.applicationKey = keys.applicationKey;
  if (HueApplicationId(target, keys.applicationId, error) == EHueCall::kDone)
    return true;
  error.insert(0, "the bridge paired, but then: ");
  return false;
}

void* JobThread(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  std::shared_ptr<Job> keep;
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    keep.swap(job.self);
  }
  const bool pair = job.action == "pair";
  _HueTarget target;
  _HueKeys keys;
  std::vector<_HueArea> areas;
  std::string error;
  const bool ok = (pair ? Pair(job, target, keys, error)
                        : PairedTarget(job.keysPath, job.host, job.port, target, keys, error)) &&
                  HueAreas(target, areas, error) == EHueCall::kDone;
  std::lock_guard<std::mutex> lock(job.mutex);
  job.state = !ok ? "failed" : pair ? "paired" : "done";
  job.message = ok ? "" : error;
  job.areas.swap(areas);
  if (ok && pair)
    job.keys = keys;
  job.finished = true;
  return nullptr;
}

void Add(std::string& out, const char* key, const std::string& value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonAscii(out, value);
}

// {"action":...,"bridge":...,"target":...,"state":...,"message":...,"areas":[{"id":...,
// "name":...,"type":...,"active":false,"channels":[[ID,X,Y,Z],...],"device":...,"key":...},
// ...]}: the target, device and key of the device line to add.
std::string Answer(Job& job) {
  std::lock_guard<std::mutex> lock(job.mutex);
  std::string out = "{\"command\":\"hue\"";
  Add(out, "action", job.action);
  Add(out, "bridge", job.bridge);
  // Written as the bridge's name was given, :443 left out.
  const size_t size = job.bridge.size();
  Add(out, "target",
      size > 4 && job.bridge.compare(size - 4, 4, ":443") == 0 ? job.bridge.substr(0, size - 4)
                                                               : job.bridge);
  Add(out, "state", job.state);
  Add(out, "message", job.message);
  out += ",\"areas\":[";
  for (const _HueArea& a : job.areas) {
    out += out.back() == '[' ? "{\"id\":" : ",{\"id\":";
    AppendJsonAscii(out, a.id);
    Add(out, "name", a.name);
    Add(out, "type", a.type);
    out += a.active ? ",\"active\":true,\"channels\":[" : ",\"active\":false,\"channels\":[";
    for (const _HueChannel& c : a.channels) {
      char channel[96];
      std::snprintf(channel, sizeof channel, "%s[%d,%.3f,%.3f,%.3f]", out.back() == '[' ? "" : ",",
                    c.id, c.x, c.y, c.z);
      out += channel;
    }
    out += ']';
    const _HueOffer offer = AreaOffer(a, job.areas.size() == 1);
    Add(out, "device", offer.device);
    Add(out, "key", offer.key);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace

CHueBridges::CHueBridges(const std::string& keysPath) : m_keysPath(keysPath) {}

// A job still under way ends on its own thread; what it finds then is not kept.
CHueBridges::~CHueBridges() = default;

bool CHueBridges::Request(const std::string& action, const std::string& bridge, int64_t nowUs,
                          std::string& answer, std::string& error) {
  std::string host;
  int port = 443;
  if (!ParseAddress(bridge, 443, host, port, error)) {
    error = "hue: bad bridge \"" + bridge + "\": " + error;
    return false;
  }
  if (m_keysPath.empty()) {
    error =
        "hue: this server was started without --state, so it has nowhere to keep a bridge's "
        "keys";
    return false;
  }
  const std::string name = BridgeName(host, port);
  Service(nowUs);
  size_t running = 0;
  for (const std::shared_ptr<_Job>& job : m_jobs) {
    running += job->kept ? 0 : 1;
    if (job->action != action || job->bridge != name || job->told)
      continue;
    answer = Answer(*job);
    job->told = job->kept;  // the result, told once
    return true;
  }
  if (running >= kMostJobs) {
    error = "hue: " + std::to_string(kMostJobs) +
            " requests to bridges are under way; try again when they are done";
    return false;
  }
  std::shared_ptr<_Job> job = std::make_shared<_Job>();
  job->action = action;
  job->host = host;
  job->port = port;
  job->bridge = name;
  job->keysPath = m_keysPath;
  job->self = job;
  if (!StartDetached(JobThread, job.get())) {
    job->self.reset();
    error = "hue: no thread to ask the bridge on";
    return false;
  }
  if (action == "pair")
    Log("hue: pairing with " + name + ": press the link button on the bridge");
  m_jobs.push_back(job);
  answer = Answer(*job);
  return true;
}

int64_t CHueBridges::Service(int64_t nowUs) {
  for (size_t i = 0; i < m_jobs.size();) {
    _Job& job = *m_jobs[i];
    bool fresh = false;
    _HueKeys keys;
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      if (job.finished && !job.kept) {
        job.kept = fresh = true;
        job.finishedUs = nowUs;
        std::swap(keys, job.keys);
      }
    }
    // A finished job is the loop's alone.
    std::string error;
    if (fresh && !keys.applicationKey.empty()) {
      if (SaveHueKeys(m_keysPath, keys, error)) {
        Log("hue: paired with " + job.bridge + "; its keys are kept in " + m_keysPath);
      } else {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.state = "failed";
        job.message = "paired, but " + error;
      }
    }
    if (fresh && job.action == "pair" && !job.message.empty())
      Log("hue: pairing with " + job.bridge + " failed: " + job.message);
    if (job.kept && (job.told || nowUs - job.finishedUs >= kForgetUs))
      m_jobs.erase(m_jobs.begin() + static_cast<long>(i));
    else
      i++;
  }
  return -1;
}
