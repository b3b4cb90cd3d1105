/*
 * Keeps one connection to a light server and turns the pixels of a scan range into one colour per
 * light. Connect greets the server and adopts its light list; AddPixel fills the cells; Send takes
 * any new list, works out the colours from the cells and waits for the reply. A failed exchange
 * closes the link and leaves its reason in m_error, and a later Send or Ping reconnects after a
 * pause. The cell map depends on the scan range, the light list and the border in force, so it is
 * rebuilt whenever one of them changes.
 */
#include "client.h"

#include <algorithm>
#include <cmath>

using protocol::_Light;
using protocol::_Rgb;

uint8_t CClient::RoundByte(double v) {
  return ToByte(static_cast<int>(std::lround(v)));
}

std::string CClient::Where() const {
  return m_host + ":" + std::to_string(m_port);
}

int CClient::Connect(const char* address, int port, int timeoutUs) {
  // Closed and no longer wanted before anything is checked: after a refused port or a failed open,
  // Usable reports no connection instead of retrying in the background.
  m_link.Close();
  m_wanted = false;
  if (port != -1 && (port < 1 || port > 65535)) {
    m_error = "port " + std::to_string(port) + " out of range 1 to 65535 (-1 for the default)";
    return 0;
  }
  m_host = address && *address ? address : "127.0.0.1";
  m_port = port == -1 ? protocol::kDefaultPort : port;
  m_timeoutUs = timeoutUs > 0 ? timeoutUs : 5000000;
  if (!Open(m_timeoutUs)) {
    // The options of the lights dropped here are kept by name, so a later successful connection
    // gives them back.
    AdoptLights({});  // what a failed handshake told is not to be relied on
    return 0;
  }
  m_wanted = true;
  return 1;
}

// Connecting and the handshake share one deadline; the priority request after them has its own
// reply timeout. The attempt is timed from its start, so a failed one also counts for the retry
// pause.
bool CClient::Open(int64_t timeoutUs) {
  const int64_t now = MonotonicUs();
  m_lastAttemptUs = now;
  std::string error;
  if (!m_link.Open(m_host, m_port, now + timeoutUs, error)) {
    m_error = error;
    return false;
  }
  if (!Handshake(now + timeoutUs)) {
    m_link.Close();
    return false;
  }
  std::string reply;
  // Sent on every new connection, which is how a priority set while disconnected, or before a
  // break, reaches the server.
  if (!Request("PRIORITY " + std::to_string(m_priority), reply)) {
    m_error = "the server at " + Where() + " refused the priority: " + m_error;
    m_link.Close();
    return false;
  }
  return true;
}

// The client greets first, then expects the server's greeting and its light list. The lights are
// adopted only once the whole list has been read, so a broken list leaves the present ones alone.
bool CClient::Handshake(int64_t deadline) {
  const std::string notServer = Where() + " is not a light server: ";
  std::string error, line;
  if (!m_link.WriteLine(protocol::FormatHello(), deadline, error) ||
      !m_link.ReadLine(line, deadline, error)) {
    if (error.find("timed out") != std::string::npos)
      m_error = "connection to " + Where() + " timed out: no greeting from the server";
    else
      m_error = notServer + error;
    return false;
  }
  long long version = 0;
  // Looked at before the greeting is parsed, so that the server's own reason is reported rather
  // than a complaint about a malformed greeting.
  if (line.compare(0, 4, "ERR ") == 0) {
    m_error = "the server at " + Where() + " refused the connection: " + line.substr(4, 200);
    return false;
  }
  if (!protocol::ParseHello(line, version)) {
    m_error = notServer + "it greeted with " + protocol::Quote(line);
    return false;
  }
  if (version != protocol::kVersion) {
    m_error = "protocol version mismatch: the server at " + Where() + " speaks version " +
              std::to_string(version) + ", this library version " +
              std::to_string(protocol::kVersion);
    return false;
  }

  if (!m_link.ReadLine(line, deadline, error)) {
    m_error = "the server at " + Where() + " did not list its lights: " + error;
    return false;
  }
  std::vector<_Light> lights;
  if (!ReadLights(line, deadline, lights))
    return false;
  AdoptLights(lights);
  return true;
}

// Takes the count line already read, then one line per light, all under the caller's deadline:
// "LIGHTS 3" is followed by three. On failure `lights` may be partly filled and the link is still
// open, so callers discard the one and close the other.
bool CClient::ReadLights(const std::string& countLine, int64_t deadline,
                         std::vector<_Light>& lights) {
  std::vector<std::string> words;
  long long count = 0;
  if (!protocol::SplitWords(countLine, words) || words.size() != 2 || words[0] != "LIGHTS" ||
      !protocol::ParseInt(words[1], 1, protocol::kMaxLights, count)) {
    m_error = "protocol error: the server at " + Where() + " sent " + protocol::Quote(countLine) +
              " where LIGHTS 1 to " + std::to_string(protocol::kMaxLights) + " belongs";
    return false;
  }
  lights.resize(static_cast<size_t>(count));
  std::string line, error;
  for (_Light& light : lights) {
    if (!m_link.ReadLine(line, deadline, error)) {
      m_error = "the server at " + Where() + " did not list its lights: " + error;
      return false;
    }
    if (!protocol::ParseLight(line, light, error)) {
      m_error = "protocol error: the server at " + Where() + " sent " + error;
      return false;
    }
  }
  return true;
}

bool CClient::TakeUnasked() {
  std::string& what = m_answer;
  // A server that answers twice or speaks unasked would have every later reply read
  // one request late; the one thing it may send unasked is a new light list.
  while (m_link.Unasked(what)) {
    // Each list gets a fresh deadline that covers its first line and the lights after it.
    const int64_t deadline = MonotonicUs() + kReplyTimeoutUs;
    std::string error;
    // Part of a line may be the start of a light list: it is judged once it is whole.
    if (what.empty() && !m_link.ReadLine(what, deadline, error)) {
      m_error = "protocol error: the server sent bytes unasked (" + error + ")";
      Drop(m_error);
      return false;
    }
    if (!IsLightList(what)) {
      m_error = "protocol error: the server sent " + protocol::Quote(what) + " unasked";
      Drop(m_error);
      return false;
    }
    std::vector<_Light> lights;
    if (!ReadLights(what, deadline, lights)) {
      Drop(m_error);
      return false;
    }
    AdoptLights(lights);
  }
  return true;
}

// Sends one request and reads its answer: "OK" gives an empty reply, "OK 1" gives "1". Anything
// else, a refusal included, drops the link. `looked` tells that the caller has already run
// TakeUnasked.
bool CClient::Request(const std::string& line, std::string& reply, bool bytes, bool looked) {
  if (!looked && !TakeUnasked())
    return false;
  const int64_t deadline = MonotonicUs() + kReplyTimeoutUs;
  std::string error;
  std::string& answer = m_answer;
  const bool written =
      bytes ? m_link.WriteBytes(line, deadline, error) : m_link.WriteLine(line, deadline, error);
  bool read = written && m_link.ReadLine(answer, deadline, error);
  // A list sent before the reply: the request was on its way before the client saw it.
  while (read && IsLightList(answer)) {
    std::vector<_Light> lights;
    if (!ReadLights(answer, deadline, lights)) {
      Drop(m_error);
      return false;
    }
    AdoptLights(lights);
    // What follows a list may be another list or the reply itself; the one deadline bounds them
    // all.
    read = m_link.ReadLine(answer, deadline, error);
  }
  if (!read) {
    m_error = error;
    Drop(error);
    return false;
  }
  if (answer == "OK") {
    reply.clear();
    return true;
  }
  if (answer.compare(0, 3, "OK ") == 0) {
    reply.assign(answer, 3, std::string::npos);
    return true;
  }
  if (answer.compare(0, 4, "ERR ") == 0)
    m_error = "the server refused: " + protocol::Quote(answer.substr(4));
  else
    m_error = "protocol error: the server answered " + protocol::Quote(answer);
  Drop(m_error);
  return false;
}

// Leaves m_wanted as it is, so Usable may reconnect, and starts the retry pause at the moment of
// the break.
void CClient::Drop(const std::string& reason) {
  m_link.Close();
  m_breakReason = reason;
  m_lastAttemptUs = MonotonicUs();
}

bool CClient::Usable() {
  if (m_link.IsOpen())
    return true;
  if (!m_wanted) {
    m_error = "not connected to a light server";
    return false;
  }
  // Within the pause the call fails at once, so a client sending many frames a second is not held
  // up by a connection attempt on each.
  if (MonotonicUs() - m_lastAttemptUs < kRetryUs) {
    m_error = "not connected to " + Where() + " (" + m_breakReason + "); trying again shortly";
    return false;
  }
  // A reconnect happens inside a send or a ping, so it is given no more than kRetryUs even when
  // Connect was allowed longer.
  if (!Open(std::min(m_timeoutUs, kRetryUs))) {
    // Saved before the prefix is added; otherwise the message given during the pause would repeat
    // it.
    m_breakReason = m_error;
    m_error = "cannot reconnect to " + Where() + ": " + m_error;
    return false;
  }
  return true;
}

void CClient::AdoptLights(const std::vector<_Light>& lights) {
  // The same list again, as after a short break, keeps the smoothing, the history and the colours
  // shown.
  if (lights == m_lights)
    return;
  // Options follow a light's name, not its index: all present ones are put away first, then the
  // new list takes back those it names. If "left" moves from index 0 to 2, its options move along.
  // A name not met before starts from m_allOptions.
  for (size_t i = 0; i < m_lights.size(); i++)
    m_away[m_lights[i].name] = m_options[i];
  std::vector<_Options> options;
  for (const _Light& light : lights) {
    const auto kept = m_away.find(light.name);
    if (kept == m_away.end()) {
      options.push_back(m_allOptions);
    } else {
      options.push_back(kept->second);
      m_away.erase(kept);
    }
  }
  // An absent light whose options equal m_allOptions would get the same ones back anyway, so its
  // entry is not kept.
  for (auto it = m_away.begin(); it != m_away.end();)
    it = it->second == m_allOptions ? m_away.erase(it) : std::next(it);
  m_lights = lights;
  m_options = options;
  m_smoothed.assign(lights.size(), {0.0, 0.0, 0.0});
  // With no valid past value, the first shaded colour is taken whole instead of fading in from
  // black.
  m_smoothedValid.assign(lights.size(), false);
  m_smoothedBehind = false;
  m_shown.assign(lights.size(), _Rgb());
  m_history.Clear();
  m_map.Build(m_width, m_height, m_lights, m_border.InForce());
  // Needed after every list change, since the delay groups hold light indices.
  OptionsChanged();
}

// Works out what Compose needs from the options, and must run after each change to them. Delays of
// 0, 200, 200 and 500 ms give two groups, lights 1 and 2 and light 3, and a longest delay of 500.
// m_plain stays true only while every light has default options.
void CClient::OptionsChanged() {
  const _Options defaults;
  m_plain = true;
  m_delays.clear();
  m_maxDelayMs = 0;
  for (size_t l = 0; l < m_options.size(); l++) {
    const _Options& o = m_options[l];
    m_plain = m_plain && o == defaults;
    if (o.delayMs <= 0)
      continue;
    m_maxDelayMs = std::max(m_maxDelayMs, o.delayMs);
    auto group = std::find_if(m_delays.begin(), m_delays.end(),
                              [&o](const _DelayGroup& g) { return g.delayMs == o.delayMs; });
    if (group == m_delays.end())
      group = m_delays.insert(m_delays.end(), {o.delayMs, {}});
    group->lights.push_back(l);
  }
}

const char* CClient::LightName(int light) const {
  if (light < 0 || light >= LightCount())
    return nullptr;
  return m_lights[static_cast<size_t>(light)].name.c_str();
}

int CClient::SetPriority(int priority) {
  if (priority < 0 || priority > 255) {
    m_error = "priority " + std::to_string(priority) + " out of range 0 to 255";
    return 0;
  }
  // Stored even if the request below fails, so the next connection still asks for it.
  m_priority = priority;
  if (!m_link.IsOpen())
    return 1;  // goes out with the next connection
  std::string reply;
  if (!Request("PRIORITY " + std::to_string(priority), reply)) {
    m_error = "setting the priority failed: " + m_error;
    return 0;
  }
  return 1;
}

int CClient::SetOption(int light, const char* setting) {
  if (!setting) {
    m_error = "no option given";
    return 0;
  }
  std::string name, value;
  if (!SplitSetting(setting, name, value, m_error))
    return 0;
  if (IsBorderOption(name))
    return SetBorderOption(light, name, value);
  if (light == -1) {
    // Tried on a copy, so a refused setting leaves m_allOptions and the lights untouched.
    _Options all = m_allOptions;
    if (!ApplyOption(all, name, value, m_error))
      return 0;
    m_allOptions = all;
    for (_Options& o : m_options)
      ApplyOption(o, name, value, m_error);
    // Lights now absent take it too, or they would come back with the old value.
    for (auto& away : m_away)
      ApplyOption(away.second, name, value, m_error);
    OptionsChanged();
    return 1;
  }
  if (light < 0 || light >= LightCount()) {
    m_error = "option " + name + ": no light with index " + std::to_string(light) +
              " (the server reported " + std::to_string(LightCount()) + " lights)";
    return 0;
  }
  if (!ApplyOption(m_options[static_cast<size_t>(light)], name, value, m_error))
    return 0;
  OptionsChanged();
  return 1;
}

int CClient::SetBorderOption(int light, const std::string& name, const std::string& value) {
  if (light != -1) {
    m_error = "option " + name + " is for all lights only, not for one light";
    return 0;
  }
  _BorderOptions options = m_border.Options();
  if (!ApplyOption(options, name, value, m_error))
    return 0;
  // True only if the border in force changed, which is when the map's cells are out of date.
  if (m_border.SetOptions(options))
    m_map.Build(m_width, m_height, m_lights, m_border.InForce());
  return 1;
}

const char* CClient::GetOption(int light, const char* name) {
  if (!name)
    return nullptr;
  if (IsBorderOption(name)) {
    // One value that every light shares.
    if (light != -1 && (light < 0 || light >= LightCount()))
      return nullptr;
    FormatOption(m_border.Options(), name, m_text);
    return m_text.c_str();
  }
  const _Options* options = nullptr;
  // The value last set for all lights; a single light may have been given another since.
  if (light == -1)
    options = &m_allOptions;
  else if (light >= 0 && light < LightCount())
    options = &m_options[static_cast<size_t>(light)];
  if (!options || !FormatOption(*options, name, m_text))
    return nullptr;
  return m_text.c_str();
}

int CClient::SetScanRange(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxScanSide || height > kMaxScanSide ||
      static_cast<int64_t>(width) * height > kMaxScanCells) {
    m_error = "scan range " + std::to_string(width) + "x" + std::to_string(height) +
              " refused: width and height 1 to " + std::to_string(kMaxScanSide) + ", at most " +
              std::to_string(kMaxScanCells) + " cells";
    return 0;
  }
  m_width = width;
  m_height = height;
  m_cells.assign(static_cast<size_t>(width) * height, _Rgb());
  m_cursor = 0;
  m_border.Reset();
  // No border is passed because the reset just above left none in force.
  m_map.Build(m_width, m_height, m_lights);
  return 1;
}

// Fills the cells row by row and wraps round: in a 4x2 range the ninth pixel overwrites the first
// cell. Cells not written again keep their colour from the send before.
void CClient::AddPixel(const int* rgb) {
  if (!rgb || m_cells.empty())
    return;
  m_cells[m_cursor] = {ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2])};
  m_cursor = (m_cursor + 1) % m_cells.size();
}

void CClient::Compose() {
  const size_t n = m_lights.size();
  // The map follows the border only when it changes, never per frame.
  if (m_border.Update(m_cells, m_width, m_height))
    m_map.Build(m_width, m_height, m_lights, m_border.InForce());
  // Means fills as many entries as it is given, so the size must match the lights first.
  m_means.resize(n);
  m_map.Means(m_cells, m_means);
  if (m_plain) {
    // The mean is the colour: nothing to shade, smooth or hold back.
    m_colours = m_means;
    // Marks the smoothing state as out of date, so that Shade restarts it from m_shown once an
    // option is set.
    m_smoothedBehind = n > 0;
    // Colours are not recorded on this path; old ones left in place would surface when a delay is
    // set later.
    m_history.Clear();
    m_shown = m_colours;
    return;
  }
  Shade();
  if (m_maxDelayMs == 0) {
    m_history.Clear();
    m_shown = m_colours;
    return;
  }
  Delay();
}

void CClient::Shade() {
  const size_t n = m_lights.size();
  if (m_smoothedBehind) {
    // Plain sends smoothed nothing, so what they showed is where smoothing starts.
    for (size_t l = 0; l < n; l++) {
      m_smoothed[l] = {static_cast<double>(m_shown[l].r), static_cast<double>(m_shown[l].g),
                       static_cast<double>(m_shown[l].b)};
      m_smoothedValid[l] = true;
    }
    m_smoothedBehind = false;
  }
  m_colours.resize(n);
  for (size_t l = 0; l < n; l++) {
    const _Options& o = m_options[l];
    const double in[3] = {static_cast<double>(m_means[l].r), static_cast<double>(m_means[l].g),
                          static_cast<double>(m_means[l].b)};
    double shaded[3];
    ::Shade(o, in, shaded);
    // Each channel moves part of the way to its new value: with a smoothing of 0.75, 100 heading
    // for 200 gives 0.75 * 100 + 0.25 * 200 = 125. The state stays in doubles, because rounding it
    // on every send would stall small steps.
    std::array<double, 3>& s = m_smoothed[l];
    for (int i = 0; i < 3; i++)
      s[i] = m_smoothedValid[l] ? o.smoothing * s[i] + (1.0 - o.smoothing) * shaded[i] : shaded[i];
    m_smoothedValid[l] = true;
    m_colours[l] = {RoundByte(s[0]), RoundByte(s[1]), RoundByte(s[2])};
  }
}

// Replaces the colours of delayed lights with those recorded their delay ago. Lights without a
// delay are in no group and keep the colours just worked out.
void CClient::Delay() {
  const int64_t now = MonotonicUs();
  m_history.Push(now, m_colours);
  // One search of the history per delay, however many lights share it.
  for (const _DelayGroup& group : m_delays) {
    // The product is taken in 64 bits, as a delay above 2147483 ms would overflow 32 bits in
    // microseconds.
    const std::vector<_Rgb>* then = m_history.Find(group.delayMs * int64_t(1000), now);
    // Until the history reaches back far enough, a light holds the colour it showed last, which is
    // black after a new light list.
    for (size_t l : group.lights)
      m_colours[l] = then && l < then->size() ? (*then)[l] : m_shown[l];
  }
  // Only after the loop, which still reads the previous send's colours from m_shown.
  m_shown = m_colours;
  m_history.Prune(now, m_maxDelayMs * int64_t(1000));
}

int CClient::Send(int sync, int* outputUsed) {
  if (!Usable())
    return 0;
  // Before the colours are worked out: a new light list changes which cells they come from.
  if (!TakeUnasked()) {
    m_error = "sending to " + Where() + " failed: " + m_error;
    return 0;
  }
  Compose();
  m_cursor = 0;
  protocol::FormatCompactFrame(sync != 0, m_colours, m_line);
  // The flags say that the frame is written as bytes, and that unasked lines were already taken: a
  // list adopted now would no longer match the colours in the frame.
  if (!Request(m_line, m_reply, true, true)) {
    m_error = "sending to " + Where() + " failed: " + m_error;
    return 0;
  }
  // Any other text after "OK" means the replies no longer fit the requests, so the link is given
  // up.
  if (m_reply != "0" && m_reply != "1") {
    m_error = "protocol error: the server answered a frame with " + protocol::Quote(m_reply);
    Drop(m_error);
    return 0;
  }
  if (outputUsed)
    *outputUsed = m_reply == "1" ? 1 : 0;
  return 1;
}

// Does more than test the link: it reconnects when the pause is over, and the request adopts a
// light list that is waiting.
int CClient::Ping() {
  if (!Usable())
    return 0;
  std::string reply;
  if (!Request("PING", reply)) {
    m_error = "ping to " + Where() + " failed: " + m_error;
    return 0;
  }
  return 1;
}
