#include "hue-bridges.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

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
  std::string state = "asking";  // "waiting" (the link button), "paired", "done", "failed"
  std::string message;           // failed: why
  std::vector<_HueArea> areas;
  _HueKeys keys;  // paired: until the loop has kept them
  bool finished = false;
  bool kept = false;  // the loop has seen it finished
  bool told = false;  // a caller has been told the result
  int64_t finishedUs = 0;
  std::shared_ptr<_Job> self;  // held by the thread while it runs

  void Set(const std::string& to, const std::string& why = "") {
    std::lock_guard<std::mutex> lock(mutex);
    state = to;
    message = why;
  }
};

namespace {

using Job = CHueBridges::_Job;

void Finish(Job& job, const std::string& state, const std::string& message,
            const std::vector<_HueArea>& areas = {}) {
  std::lock_guard<std::mutex> lock(job.mutex);
  job.state = state;
  job.message = message;
  job.areas = areas;
  job.finished = true;
}

void Pair(Job& job) {
  _HueTarget target;
  target.host = job.host;
  target.port = job.port;
  const std::string type = HueDeviceType(HostName().empty() ? "server" : HostName());
  const int64_t until = NowMs() + CHueBridges::kPairSeconds * 1000;
  _HueKeys keys;
  std::string error;
  for (;;) {
    const EHueCall result = HuePair(target, type, keys, error);
    if (result == EHueCall::kDone)
      break;
    if (result != EHueCall::kLinkButton) {
      Finish(job, "failed", error);
      return;
    }
    if (NowMs() >= until) {
      Finish(job, "failed",
             "the link button was not pressed within " + std::to_string(CHueBridges::kPairSeconds) +
                 " s: press it, then run halovanectl hue pair " + job.bridge + " again");
      return;
    }
    job.Set("waiting");
    usleep(kAskEveryMs * 1000);
  }
  // From here on the bridge must show the certificate it showed now.
  keys.bridge = job.bridge;
  target.pin = keys.certificate;
  target.applicationKey = keys.applicationKey;
  std::vector<_HueArea> areas;
  if (HueApplicationId(target, keys.applicationId, error) != EHueCall::kDone ||
      HueAreas(target, areas, error) != EHueCall::kDone) {
    Finish(job, "failed", "the bridge paired, but then: " + error);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.keys = keys;
  }
  Finish(job, "paired", "", areas);
}

void ListAreas(Job& job) {
  std::vector<_HueKeys> bridges;
  std::string error;
  if (!LoadHueKeys(job.keysPath, bridges, error)) {
    Finish(job, "failed", error);
    return;
  }
  const _HueKeys* keys = FindHueKeys(bridges, job.bridge);
  if (!keys) {
    Finish(job, "failed",
           "not paired with " + job.bridge + ": halovanectl hue pair " + job.bridge + " pairs it");
    return;
  }
  _HueTarget target;
  target.host = job.host;
  target.port = job.port;
  target.pin = keys->certificate;
  target.applicationKey = keys->applicationKey;
  std::vector<_HueArea> areas;
  if (HueAreas(target, areas, error) != EHueCall::kDone)
    Finish(job, "failed", error);
  else
    Finish(job, "done", "", areas);
}

void* JobThread(void* argument) {
  Job* job = static_cast<Job*>(argument);
  std::shared_ptr<Job> keep;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    keep.swap(job->self);
  }
  if (job->action == "pair")
    Pair(*job);
  else
    ListAreas(*job);
  return nullptr;
}

// A device line for the area, with a name of its own.
std::string DeviceLine(const Job& job, const _HueArea& area, bool only) {
  const std::string host =
      job.host.find(':') != std::string::npos ? "[" + job.host + "]" : job.host;
  const std::string bridge = job.port == 443 ? host : job.bridge;
  std::string name = "hue";
  if (!only) {
    std::string word;
    for (char c : AreaWord(area.name))
      word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (protocol::ValidName("hue-" + word))
      name = "hue-" + word;
    else
      name = "hue-" + area.id.substr(0, 8);
  }
  const std::string word = AreaWord(area.name);
  const bool usable =
      !word.empty() && word.size() <= 64 && word.find_first_of("\t\"\\") == std::string::npos;
  return "device " + name + " hue " + bridge + " area=" + (usable ? word : area.id);
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Answer(Job& job) {
  std::lock_guard<std::mutex> lock(job.mutex);
  std::string out = "{\"action\":";
  AppendJsonAscii(out, job.action);
  out += ",\"bridge\":";
  AppendJsonAscii(out, job.bridge);
  out += ",\"state\":";
  AppendJsonAscii(out, job.state);
  out += ",\"message\":";
  AppendJsonAscii(out, job.message);
  out += ",\"areas\":[";
  for (size_t i = 0; i < job.areas.size(); i++) {
    const _HueArea& a = job.areas[i];
    out += i ? ",{\"id\":" : "{\"id\":";
    AppendJsonAscii(out, a.id);
    out += ",\"name\":";
    AppendJsonAscii(out, a.name);
    out += ",\"type\":";
    AppendJsonAscii(out, a.type);
    out += std::string(",\"active\":") + (a.active ? "true" : "false") + ",\"device\":";
    AppendJsonAscii(out, DeviceLine(job, a, job.areas.size() == 1));
    out += ",\"channels\":[";
    for (size_t c = 0; c < a.channels.size(); c++) {
      const _HueChannel& ch = a.channels[c];
      out += (c ? ",{\"id\":" : "{\"id\":") + std::to_string(ch.id) + ",\"x\":" + Number(ch.x) +
             ",\"y\":" + Number(ch.y) + ",\"z\":" + Number(ch.z) + "}";
    }
    out += "]}";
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
  for (const std::shared_ptr<_Job>& job : m_jobs) {
    if (job->action != action || job->bridge != name || job->told)
      continue;
    answer = Answer(*job);
    std::lock_guard<std::mutex> lock(job->mutex);
    job->told = job->finished && job->kept;
    return true;
  }
  size_t running = 0;
  for (const std::shared_ptr<_Job>& job : m_jobs)
    running += job->kept ? 0 : 1;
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
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, JobThread, job.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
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
  for (auto it = m_jobs.begin(); it != m_jobs.end();) {
    _Job& job = **it;
    std::unique_lock<std::mutex> lock(job.mutex);
    if (job.finished && !job.kept) {
      job.kept = true;
      job.finishedUs = nowUs;
      if (job.state == "paired") {
        std::string error;
        const _HueKeys keys = job.keys;
        job.keys = _HueKeys();
        lock.unlock();
        const bool saved = SaveHueKeys(m_keysPath, keys, error);
        lock.lock();
        if (saved) {
          Log("hue: paired with " + job.bridge + ", " + std::to_string(job.areas.size()) +
              " entertainment areas; its keys are kept in " + m_keysPath);
        } else {
          job.state = "failed";
          job.message = "paired, but " + error;
          Log("hue: " + job.bridge + " " + job.message);
        }
      } else if (job.state == "failed" && job.action == "pair") {
        Log("hue: pairing with " + job.bridge + " failed: " + job.message);
      }
    }
    const bool forget = job.kept && (job.told || nowUs - job.finishedUs >= kForgetUs);
    lock.unlock();
    it = forget ? m_jobs.erase(it) : it + 1;
  }
  return -1;
}
