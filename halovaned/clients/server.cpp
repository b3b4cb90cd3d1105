#include "server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "address.h"
#include "clock.h"
#include "devices/devices.h"
#include "devices/hue/hue-bridges.h"
#include "devices/hue/hue-keys.h"
#include "log.h"
#include "net.h"
#include "output-adapters.h"
#include "signals.h"

CServer::CServer(const _Config& config, CRecorder& recorder, const std::string& configPath,
                 const std::string& statePath)
    : m_config(config),
      m_configPath(configPath),
      m_recorder(recorder),
      m_mixer(MixerConfig(config), MonotonicUs()),
      m_state(statePath),
      m_hueKeys(HueKeysPath(statePath)),
      m_startUs(MonotonicUs()),
      m_lightsText(LightsText(config.lights)) {
  m_outputs.SetBlankAfter(m_config.blankAfterMs);
  m_outputs.Add(std::unique_ptr<COutput>(new CLogOutput()));
  m_outputs.Add(std::unique_ptr<COutput>(new CRecordOutput(m_recorder, m_config.lights)));
  m_hue = new CHueBridges(m_hueKeys);
  m_outputs.Add(std::unique_ptr<COutput>(m_hue));
  MakeDevices({});
  _SavedState saved;
  if (m_state.Load(saved))
    m_mixer.Restore(saved, m_startUs);
}

_MixerConfig CServer::MixerConfig(const _Config& config) {
  _MixerConfig m;
  m.lights = config.lights;
  m.fadeUs = config.fadeUs;
  m.fallback = config.fallback;
  return m;
}

// Every configured device, reusing of `keep` those whose line has not changed but for
// its calibration: a new calibration keeps the connection.
void CServer::MakeDevices(std::vector<std::unique_ptr<COutput>> keep) {
  m_devices.clear();
  for (const _DeviceConfig& config : m_config.devices) {
    std::unique_ptr<COutput> device;
    for (std::unique_ptr<COutput>& old : keep) {
      CDevice* d = old ? static_cast<CDevice*>(old.get()) : nullptr;
      if (d && d->Config().line == config.line && d->Config().leds == config.leds) {
        d->Calibrate(config.calibration);
        device = std::move(old);
        break;
      }
    }
    if (!device)
      device = MakeDevice(config, m_hueKeys);
    m_devices.push_back(static_cast<CDevice*>(device.get()));
    m_outputs.Add(std::move(device));
  }
}

// The preview is borrowed, not owned: it has to outlive the server, since Run and the output made
// here both keep using it.
void CServer::SetPreview(CPreview* preview) {
  m_preview = preview;
  if (preview)
    m_outputs.Add(std::unique_ptr<COutput>(new CPreviewOutput(*preview)));
}

void CServer::AddOutput(std::unique_ptr<COutput> output) {
  m_outputs.Add(std::move(output));
}

CServer::~CServer() {
  for (_Client& c : m_clients)
    CloseSocket(c.fd);
  CloseSocket(m_listener);
}

bool CServer::Listen(const std::string& host, int port, std::string& error) {
  m_listener = ListenOn(host, port, error);
  return m_listener >= 0;
}

std::string CServer::Address() const {
  return SocketName(m_listener, false);
}

void CServer::Run(int stopFd) {
  // The first tick comes one period from now: at a rate of 50 that is 1000000 / 50 = 20000 us. The
  // rate must not be 0.
  m_nextTickUs = MonotonicUs() + 1000000 / m_config.rate;
  std::vector<pollfd> fds;
  std::vector<_Client*> polled;
  for (;;) {
    const int64_t now = MonotonicUs();
    int64_t wake = m_nextTickUs;
    fds.clear();
    polled.clear();
    fds.push_back({stopFd, POLLIN, 0});
    const bool accepting = now >= m_acceptPausedUntilUs;
    // poll ignores a negative descriptor, so a paused listener still fills slot 1 and the clients
    // go on starting at slot 2.
    fds.push_back({accepting ? m_listener : -1, POLLIN, 0});
    if (!accepting)
      wake = std::min(wake, m_acceptPausedUntilUs);
    int64_t due = INT64_MAX;  // the first client deadline
    for (_Client& c : m_clients) {
      // POLLOUT is asked for only while replies wait. A socket is nearly always writable, so
      // asking without need would make poll return at once, round after round.
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      // Pointers into a std::list survive the appending that Accept does below; entry i here
      // belongs to fds[i + 2].
      polled.push_back(&c);
      due = std::min(due, c.deadlineUs);
    }
    wake = std::min(wake, due);
    wake = Earliest(m_state.Service(now, m_mixer), wake);
    // The outputs: what fell due, then their descriptors after the clients'.
    wake = Earliest(m_outputs.Service(now), wake);
    m_outputs.Watch(fds);
    // Rounded up to whole milliseconds: 1500 us left gives a wait of 2 ms. Rounding down would
    // wake too early and spin with a timeout of 0 for the last part.
    const int64_t waitMs = wake > now ? (wake - now + 999) / 1000 : 0;
    const int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(waitMs, 1000)));
    // An interrupted poll goes on with n at -1, and the checks of n below then keep the stale
    // revents from being read.
    if (n < 0 && errno != EINTR) {
      Log(std::string("poll failed: ") + std::strerror(errno));
      return;
    }
    if (n > 0 && (fds[0].revents & POLLIN)) {
      const bool reload = TakeReload();
      if (!reload || CaughtSignal()) {
        // The state is written before the outputs stop, so that what the mixer holds at this
        // moment is what a restart restores.
        m_state.Flush(m_mixer.Saved());
        m_outputs.Stop();
        return;
      }
      std::string error;
      Reload(error);
    }
    // The clock is read again, as poll may have slept up to a second since `now`.
    const int64_t after = MonotonicUs();
    if (n > 0 && (fds[1].revents & POLLIN))
      Accept(after);
    for (size_t i = 0; n > 0 && i < polled.size(); i++) {
      // Clients taken by Accept in this round are not in `polled`; they are read from the next
      // round on. An earlier step may have dropped this one, hence the checks of `gone`.
      _Client& c = *polled[i];
      const short ev = fds[i + 2].revents;
      if (!c.gone && (ev & POLLOUT))
        Flush(c);
      if (!c.gone && (ev & (POLLIN | POLLHUP | POLLERR)))
        Receive(c, after);
    }
    if (n > 0)
      m_outputs.Ready(fds, after);
    // Deadlines only move later, so none is due before the first of them.
    for (auto it = m_clients.begin(); after >= due && it != m_clients.end(); ++it) {
      _Client& c = *it;
      if (!c.gone && after >= c.deadlineUs)
        Drop(c, c.ready
                    ? "silent for " + std::to_string(m_config.idleTimeoutMs / 1000) + " s"
                    : "did not greet within " + std::to_string(m_config.helloTimeoutMs) + " ms");
    }
    for (_Client& c : m_clients)
      if (c.listDue && !c.gone)
        SendLights(c);
    // Erasing waits until here, when neither `polled` nor any reference to a client is used any
    // more in this round.
    Sweep();
    if (after >= m_nextTickUs) {
      // Read anew: ShowFrame stamps its frames with times later than `after`, and the tick should
      // not carry an earlier one than a frame already shown.
      Output(MonotonicUs(), true);
      const int64_t tickUs = 1000000 / m_config.rate;
      // Counting from the planned time keeps the rate steady. At 20 ms a tick planned for 100 and
      // served at 105 is followed by one at 120; served at 170 it is followed by one at 190.
      m_nextTickUs += tickUs;
      if (m_nextTickUs <= after)  // fell behind: no burst to catch up
        m_nextTickUs = after + tickUs;
    }
    if (m_preview)
      m_preview->SetClients(ReadyCount());
  }
}

void CServer::Accept(int64_t nowUs) {
  // At most 64 connections a round, so that a rush of new ones cannot hold up the clients already
  // being served.
  for (int i = 0; i < 64; i++) {
    int error = 0;
    sockaddr_storage peer;
    const int fd = AcceptOne(m_listener, error, peer);
    if (fd < 0) {
      // Out of descriptors the waiting connection stays waiting, and the listener stays
      // readable: rest a while instead of asking again at once.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        m_acceptPausedUntilUs = nowUs + kAcceptBackoffUs;
        if (!m_acceptFailing)
          Log(std::string("cannot take new clients: ") + std::strerror(error) +
              "; trying again every " + std::to_string(kAcceptBackoffUs / 1000) +
              " ms, the connected ones are served");
        m_acceptFailing = true;
      }
      return;
    }
    if (m_acceptFailing) {
      Log("taking new clients again");
      m_acceptFailing = false;
    }
    // The address as accept gave it: a peer that has gone by now still has one.
    const std::string name = AddressText(reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (!Admitted(fd, peer, name, nowUs))
      continue;
    // Connections that have not greeted yet count too; the greeting timeout is what frees their
    // places.
    if (static_cast<int>(m_clients.size()) >= m_config.maxClients) {
      const std::string busy =
          "ERR busy: " + std::to_string(m_config.maxClients) + " clients are connected\n";
      SendSome(fd, busy.data(), busy.size());
      const std::string why =
          "refused: already " + std::to_string(m_config.maxClients) + " clients";
      LogRepeating(why, name + ": " + why);
      CloseSocket(fd);
      continue;
    }
    m_clients.emplace_back();
    _Client& c = m_clients.back();
    c.fd = fd;
    c.peer = name;
    c.serial = ++m_serial;
    // Drawn from the mixer, so clients and its own sources share one order of arrival; `serial`
    // only counts connections.
    c.born = m_mixer.NextBorn();
    c.deadlineUs = nowUs + m_config.helloTimeoutMs * int64_t(1000);
  }
}

// A client from neither this machine nor the allow list is closed before a word is said.
bool CServer::Admitted(int fd, const sockaddr_storage& peer, const std::string& name,
                       int64_t nowUs) {
  // Anything not on the list goes through Allowed, and when refused the descriptor is closed here:
  // the caller must not touch it after false.
  if (Allowed(m_config.allow, peer))
    return true;
  const std::string host = WithoutPort(name);
  if (m_refusals.ShouldLog(host, nowUs))
    Log(host + ": refused: not allowed; " + AdmitAdvice(peer, m_config.source) +
        " (logged once a minute per address)");
  CloseSocket(fd);
  return false;
}

bool CServer::ListensBeyondLoopback() const {
  sockaddr_storage address;
  // False as well when the socket's address cannot be read.
  return SocketAddress(m_listener, false, address) && !IsLoopback(address);
}

void CServer::Receive(_Client& c, int64_t nowUs) {
  // Straight into the client's buffer, where a compact frame's bytes wait to be taken.
  const long n = ReceiveSome(c.fd, c.in.Space(protocol::kMaxLine), protocol::kMaxLine);
  // Nothing to read now: the client stays. The results below drop it with an empty reason, which
  // Drop does not log.
  if (n == -1)
    return;
  if (n == 0 || n == -2) {
    Drop(c, "");
    return;
  }
  // Any bytes count as a sign of life once greeted. Before that the deadline stands, so sending
  // bits of a line does not stretch the greeting time.
  if (c.ready)
    c.deadlineUs = nowUs + m_config.idleTimeoutMs * int64_t(1000);
  c.in.Commit(static_cast<size_t>(n));
  // A compact frame's bytes are no line: they are taken as bytes before any line is looked for.
  while (!c.gone) {
    if (c.compactLights > 0) {
      if (!TakeCompactFrame(c))
        break;
    } else if (c.in.Next(m_line)) {
      Handle(c, m_line);
    } else {
      break;
    }
  }
  // Asked only after every whole line has been taken out, so many short lines arriving together
  // are not mistaken for a long one.
  if (!c.gone && c.in.Overflow())
    Refuse(c, "a line longer than " + std::to_string(protocol::kMaxLine) + " bytes");
}

void CServer::Handle(_Client& c, const std::string& line) {
  if (!c.ready) {
    Greet(c, line);
    return;
  }
  // Frames come every few milliseconds: they are read in one pass, not split into words.
  if (line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ')) {
    HandleFrame(c, line);
    return;
  }
  if (line.compare(0, 4, "RGB ") == 0) {
    HandleCompactHeader(c, line);
    return;
  }
  // Its JSON may hold any printable text, doubled blanks among it.
  if (line.compare(0, 8, "CONTROL ") == 0) {
    HandleControl(c, line);
    return;
  }
  std::vector<std::string> words;
  if (!protocol::SplitWords(line, words)) {
    Refuse(c, "malformed request " + protocol::Quote(line));
    return;
  }
  const std::string& request = words[0];
  if (request == "PRIORITY") {
    long long priority = 0;
    if (words.size() != 2 || !protocol::ParseInt(words[1], 0, 255, priority)) {
      Refuse(c, "bad priority request " + protocol::Quote(line) + ", priorities are 0 to 255");
      return;
    }
    // Nothing is sorted here: Driver() reads the priority each time, so the change counts from the
    // next frame or tick.
    c.priority = static_cast<int>(priority);
    Reply(c, "OK");
  } else if (request == "PING" && words.size() == 1) {
    Reply(c, "OK");
  } else {
    Refuse(c, "unknown request " + protocol::Quote(line));
  }
}

void CServer::HandleFrame(_Client& c, const std::string& line) {
  bool sync = true;
  std::string error;
  switch (protocol::ScanFrame(line, m_config.lights.size(), sync, m_frame, error)) {
    case protocol::EFrameScan::kFrame:
      break;
    case protocol::EFrameScan::kMalformedLine:
      Refuse(c, "malformed request " + protocol::Quote(line));
      return;
    case protocol::EFrameScan::kBadFrame:
      // Sent before the client read the new light list: shown to no one.
      if (c.oldLights && protocol::ScanFrame(line, c.oldLights, sync, m_frame, error) ==
                             protocol::EFrameScan::kFrame) {
        Reply(c, "OK 0");
        return;
      }
      Refuse(c, error);
      return;
  }
  c.frame.Assign(m_frame);
  ShowFrame(c, sync);
}

void CServer::HandleCompactHeader(_Client& c, const std::string& line) {
  std::string error;
  // A good header leaves compactLights above 0, and that is what turns Receive from lines to
  // bytes.
  if (!protocol::ParseCompactHeader(line, c.compactSync, c.compactLights, error))
    Refuse(c, error);
}

bool CServer::TakeCompactFrame(_Client& c) {
  const size_t lights = c.compactLights;
  // Where the bytes were read they stay: the line buffer hands over its storage.
  if (!c.in.TakeStorage(sizeof(protocol::_Rgb) * lights, c.frame.storage, c.frame.at))
    return false;
  c.frame.size = lights;
  c.compactLights = 0;
  if (lights != m_config.lights.size()) {
    // Sent before the client read the new light list: shown to no one.
    if (c.oldLights && lights == c.oldLights) {
      Reply(c, "OK 0");
      return true;
    }
    Refuse(c, "frame has " + std::to_string(lights) + " colours for " +
                  std::to_string(m_config.lights.size()) + " lights");
    return true;
  }
  ShowFrame(c, c.compactSync);
  return true;
}

void CServer::ShowFrame(_Client& c, bool sync) {
  const int64_t now = MonotonicUs();  // one look at the clock for all a frame does
  m_outputs.Received(now);
  c.oldLights = 0;
  c.sync = sync;
  c.hasColours = true;
  c.frames++;
  m_mixer.ClientFrame(c.frame.Colours(), now);
  const _Client* best = Driver();
  _ClientOffer offer;
  if (best == &c)
    offer = Offer(c);
  const bool driving = best == &c && m_mixer.ClientWins(&offer, now);
  if (driving && sync)
    Output(now, false, &c);
  Reply(c, driving ? "OK 1" : "OK 0");
}

void CServer::Greet(_Client& c, const std::string& line) {
  long long version = 0;
  if (!protocol::ParseHello(line, version)) {
    Refuse(c, "not a greeting: " + protocol::Quote(line));
    return;
  }
  // The greeting and the light list in one write.
  c.out += protocol::FormatHello();
  c.out += '\n';
  if (version != protocol::kVersion) {
    Flush(c);
    Drop(c, "speaks protocol version " + std::to_string(version) + ", this server " +
                std::to_string(protocol::kVersion));
    return;
  }
  SendLights(c);
  c.ready = true;
  c.deadlineUs = MonotonicUs() + m_config.idleTimeoutMs * int64_t(1000);
}

void CServer::Reply(_Client& c, const std::string& line) {
  if (c.gone)
    return;
  c.out += line;
  c.out += '\n';
  Flush(c);
  if (!c.gone && c.out.size() > kMaxPending + m_lightsText.size())
    Drop(c, "does not read its replies");
}

void CServer::Flush(_Client& c) {
  if (c.gone || c.out.empty())
    return;
  const long n = SendSome(c.fd, c.out.data(), c.out.size());
  if (n < 0) {
    Drop(c, "");
    return;
  }
  // A partial send keeps the rest: of 100 bytes with 40 sent, 60 wait for POLLOUT.
  c.out.erase(0, static_cast<size_t>(n));
}

void CServer::Refuse(_Client& c, const std::string& reason) {
  Reply(c, "ERR " + reason);
  Flush(c);
  Drop(c, "refused: " + reason);
}

// Closes the socket but leaves the entry in the list for Sweep, because callers up the stack still
// hold a reference to it. A second call does nothing, so the first reason is the one logged.
void CServer::Drop(_Client& c, const std::string& reason) {
  if (c.gone)
    return;
  if (!reason.empty()) {
    // A flood of bad clients from one host is one line and a count, not a line each:
    // the reason without what the client sent, per host.
    const std::string host = WithoutPort(c.peer);
    // The key ends at the first quote: unknown request \"A\" and unknown request \"B\" from one
    // host count as the same message. A reason without a quote is used whole.
    LogRepeating(host + " " + reason.substr(0, reason.find('"')), c.peer + ": " + reason);
  }
  CloseSocket(c.fd);
  c.fd = -1;
  c.gone = true;
  m_dropped = true;
}

void CServer::Sweep() {
  if (!m_dropped)
    return;
  m_dropped = false;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if (it->gone) {
      it = m_clients.erase(it);
    } else {
      ++it;
    }
  }
}

const CServer::_Client* CServer::Driver() const {
  const _Client* best = nullptr;
  for (const _Client& c : m_clients) {
    if (c.gone || !c.ready || !c.hasColours)
      continue;
    // Strictly lower wins: with 128, 50 and 50 in order of arrival the second client drives.
    if (!best || c.priority < best->priority)
      best = &c;  // the list is in order of arrival, so the earlier one keeps a tie
  }
  return best;
}

_ClientOffer CServer::Offer(const _Client& c) const {
  _ClientOffer offer;
  offer.born = c.born;
  offer.priority = c.priority;
  offer.sync = c.sync;
  offer.name = &c.peer;
  offer.colours = c.frame.Colours();
  return offer;
}

void CServer::Output(int64_t nowUs, bool tick, _Client* fresh) {
  const _Client* best = Driver();
  _ClientOffer offer;
  if (best)
    offer = Offer(*best);
  if (fresh && best == fresh)
    offer.take = &fresh->frame;
  _Mixed mixed;
  if (!m_mixer.Mix(best ? &offer : nullptr, nowUs, tick, mixed))
    return;
  // A frame of the server's own keeps the devices awake, as a client's frame does.
  if (mixed.own)
    m_outputs.Received(nowUs);
  _Frame frame;
  frame.nowUs = nowUs;
  frame.seconds = (nowUs - m_startUs) / 1e6;
  frame.priority = mixed.priority;
  frame.colours = mixed.colours;
  frame.powerOff = mixed.powerOff;
  m_outputs.Show(frame);
}

int CServer::ReadyCount() const {
  int n = 0;
  for (const _Client& c : m_clients)
    n += c.ready && !c.gone ? 1 : 0;
  return n;
}
