#include "web-output.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "address.h"
#include "api-command.h"
#include "api-discovered.h"
#include "assets.h"
#include "clock.h"
#include "config-file.h"
#include "config.h"
#include "log.h"
#include "net.h"
#include "secure-headers.h"
#include "state-json.h"

// A stream's context for its response's reader; freed with the response.
struct CWebOutput::_Stream {
  CWebOutput* self;
  int id;
  MHD_Connection* connection;
};

// What a request keeps from its head to its answer: its body, read whole before it is
// answered, so that every request gets one answer and the connection may serve the next.
struct CWebOutput::_Request {
  std::string body;
  size_t limit = kMaxBody;  // of its path's body
  size_t drained = 0;       // bytes of the body beyond the limit, thrown away
  bool stream = false;
  std::string peer;  // of an event stream
};

namespace {

MHD_Response* Typed(MHD_Response* response, const char* type, const char* cache) {
  if (!response)
    return nullptr;
  SecureResponse(response);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
  return response;
}

MHD_Response* Copied(const std::string& text, const char* type) {
  return Typed(MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                               MHD_RESPMEM_MUST_COPY),
               type, "no-store");
}

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

MHD_Result CountHost(void* count, MHD_ValueKind kind, const char* key, const char* value) {
  (void)kind, (void)value;
  if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0)
    ++*static_cast<int*>(count);
  return MHD_YES;
}

// The Host headers of the request: more than one makes it ambiguous whom it is for.
int HostHeaders(MHD_Connection* connection) {
  int count = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHost, &count);
  return count;
}

bool HasHeader(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name) != nullptr;
}

// The size of an IPv4 or IPv6 address of this family.
socklen_t AddressSize(sa_family_t family) {
  return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::string PeerOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr)
    return "?";
  return AddressText(info->client_addr, AddressSize(info->client_addr->sa_family));
}

// What the connection callback left as the socket's context.
void* SocketContext(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? info->socket_context : nullptr;
}

// A stalled browser holds up at most this much of the system's memory, and is noticed
// by its silence once that is full.
void LimitSendBuffer(MHD_Connection* connection, int bytes) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info)
    setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Adds `fd` to the epoll set `poll`, or takes it out; false when the system refuses.
bool Watched(int poll, int fd, bool on) {
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(poll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &event) == 0;
}

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

const char* StreamType(bool frames) {
  return frames ? "application/octet-stream" : "text/event-stream";
}

// The process or the system is out of descriptors or memory: accepting again at once
// would fail again at once.
bool OutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// libmicrohttpd's callbacks, handed on to the output.
struct _WebCallbacks {
  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* upload,
                           size_t* uploadSize, void** request) {
    return static_cast<CWebOutput*>(cls)->Answer(connection, url, method, version, upload,
                                                 uploadSize, request)
               ? MHD_YES
               : MHD_NO;
  }
  static void Completed(void* cls, MHD_Connection* connection, void** request,
                        MHD_RequestTerminationCode why) {
    // The connection may carry the next request, which has its time from now on.
    static_cast<CWebOutput*>(cls)->m_deadlines.Answered(SocketContext(connection), MonotonicUs());
    CWebOutput::_Request* r = static_cast<CWebOutput::_Request*>(*request);
    if (!r)
      return;
    if (r->stream && why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
      Log("web view: " + r->peer + ": stopped reading its event stream; dropped");
    delete r;
    *request = nullptr;
  }
  static void Connection(void* cls, MHD_Connection* connection, void** context,
                         MHD_ConnectionNotificationCode what) {
    CWebOutput* self = static_cast<CWebOutput*>(cls);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
      self->m_connections++;
      *context = self->m_deadlines.Started(connection, MonotonicUs());
    } else {
      self->m_connections--;
      self->m_deadlines.Closed(*context);
      *context = nullptr;
    }
  }
  static ssize_t Read(void* cls, uint64_t position, char* buffer, size_t max) {
    (void)position;
    CWebOutput::_Stream* s = static_cast<CWebOutput::_Stream*>(cls);
    return s->self->ReadStream(*s, buffer, max);
  }
  static void Free(void* cls) {
    CWebOutput::_Stream* s = static_cast<CWebOutput::_Stream*>(cls);
    s->self->CloseStream(s);
  }
};

CWebOutput::CWebOutput(const _WebSetup& setup, CControl& control)
    : m_setup(setup),
      m_control(control),
      m_streamConnections(CEventStreams::kSlots),
      // After an answer the library closes a connection that stays silent for kIdleSeconds;
      // one that idled first and then sends slowly has kRequestSeconds more.
      m_deadlines(kRequestSeconds * 1000000LL, (kIdleSeconds + kRequestSeconds) * 1000000LL,
                  kMaxConnections) {}

CWebOutput::~CWebOutput() {
  Stop();
  for (MHD_Response* r : m_assets)
    MHD_destroy_response(r);
  if (m_listener >= 0)
    CloseSocket(m_listener);
  if (m_poll >= 0)
    close(m_poll);
}

bool CWebOutput::Start(int listener, std::string& error) {
  m_listener = listener;
  for (size_t i = 0; i < kWebAssetCount; i++) {
    const _Asset& a = kWebAssets[i];
    m_assets.push_back(
        Typed(MHD_create_response_from_buffer(a.size, const_cast<unsigned char*>(a.data),
                                              MHD_RESPMEM_PERSISTENT),
              a.type, "no-cache"));
    if (!m_assets.back()) {
      m_assets.pop_back();
      error = "web view: out of memory";
      return false;
    }
    MHD_add_response_header(m_assets.back(), MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    MHD_add_response_header(m_assets.back(), MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
  }
  // Not strict: the library's own check for a Host header answers twice on the wire, so
  // the Host is ours to check.
  m_daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr,
      &_WebCallbacks::Answer, this, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_COMPLETED,
      &_WebCallbacks::Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &_WebCallbacks::Connection,
      this, MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_END);
  if (!m_daemon) {
    error = "web view: libmicrohttpd would not start";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
  m_library = info ? info->epoll_fd : -1;
  m_poll = epoll_create1(EPOLL_CLOEXEC);
  if (m_library < 0 || m_poll < 0 || !Watched(m_poll, m_library, true)) {
    error = "web view: libmicrohttpd gave no descriptor to wait on";
    return false;
  }
  Listen(true);
  m_changes = m_control.Changes();
  Look(MonotonicUs(), false);
  return true;
}

void CWebOutput::Show(const _Frame& frame) {
  m_shown++;
  if (m_streams.Count(CEventStreams::kFrames) > 0)
    m_streams.SetFrame(frame);
}

int CWebOutput::Watch(short& events) {
  events = POLLIN;
  return m_daemon ? m_poll : -1;
}

void CWebOutput::Ready(int fd, short revents, int64_t nowUs) {
  (void)revents;
  if (fd != m_poll || !m_daemon)
    return;
  AcceptWaiting(nowUs);
  Run();
}

void CWebOutput::Listen(bool on) {
  if (on == m_listening || m_listener < 0)
    return;
  if (Watched(m_poll, m_listener, on))
    m_listening = on;
}

void CWebOutput::AcceptWaiting(int64_t nowUs) {
  if (!m_listening)
    return;
  while (m_connections < static_cast<int>(kMaxConnections)) {
    int error = 0;
    sockaddr_storage peer;
    const int fd = AcceptOne(m_listener, error, peer);
    if (fd < 0) {
      if (OutOfResources(error)) {
        Listen(false);
        m_pausedUntilUs = nowUs + kAcceptPauseUs;
      }
      break;
    }
    if (!Admit(peer)) {
      CloseSocket(fd);
      continue;
    }
    // Closes the socket itself when it cannot take it: below the connection limit, that
    // is one address over its share.
    if (MHD_add_connection(m_daemon, fd, reinterpret_cast<const sockaddr*>(&peer),
                           AddressSize(peer.ss_family)) != MHD_YES)
      LogRefusal(peer, "refused: it has " + std::to_string(kPerAddress) +
                           " connections open, the most one address may (logged once a minute)");
  }
  if (m_connections >= static_cast<int>(kMaxConnections))
    Listen(false);
}

void CWebOutput::Run() {
  MHD_run(m_daemon);
}

int64_t CWebOutput::Service(int64_t nowUs) {
  if (!m_daemon || m_stopping)
    return -1;
  const uint64_t changes = m_control.Changes();
  if (m_rates.Due(nowUs) || changes != m_changes) {
    const bool changed = changes != m_changes;
    m_changes = changes;
    Look(nowUs, changed);
  }
  int64_t next = m_rates.Next();
  if (m_streams.Count() > 0) {
    std::vector<int> due;
    next = Earliest(next, m_streams.Wake(nowUs, due));
    for (int id : due)
      MHD_resume_connection(m_streamConnections[static_cast<size_t>(id)]);
    if (!due.empty())
      Run();
  }
  next = Earliest(next, CutLate(nowUs));
  // The library's own work falls due whatever its descriptor says: a connection's time
  // out, a request read whole that waits to be answered.
  if (m_connections > 0 && m_runDueUs >= 0 && nowUs >= m_runDueUs)
    Run();
  MHD_UNSIGNED_LONG_LONG ms = 0;
  m_runDueUs = m_connections > 0 && MHD_get_timeout(m_daemon, &ms) == MHD_YES
                   ? nowUs + static_cast<int64_t>(ms) * 1000
                   : -1;
  // Taking connections again once one has freed, or once the pause after running out of
  // descriptors is over.
  if (!m_listening && m_connections < static_cast<int>(kMaxConnections)) {
    if (m_pausedUntilUs < 0 || nowUs >= m_pausedUntilUs) {
      m_pausedUntilUs = -1;
      Listen(true);
      AcceptWaiting(nowUs);
      Run();
    } else {
      next = Earliest(next, m_pausedUntilUs);
    }
  }
  return Earliest(next, m_runDueUs);
}

void CWebOutput::Stop() {
  if (!m_daemon)
    return;
  // Suspended streams must be handed back before the library may stop.
  m_stopping = true;
  for (int id = 0; id < CEventStreams::kSlots; id++)
    if (m_streams.Waiting(id))
      MHD_resume_connection(m_streamConnections[static_cast<size_t>(id)]);
  MHD_stop_daemon(m_daemon);  // closes every connection
  m_daemon = nullptr;
  Listen(false);
  CloseSocket(m_listener);
  m_listener = -1;
}

void CWebOutput::Look(int64_t nowUs, bool changed) {
  m_control.Status(m_last);
  m_rates.Look(nowUs, m_shown, m_last.clients);
  if (m_streams.Count(CEventStreams::kEvents) > 0)
    m_streams.SetStatus(State(m_last, false), changed);
}

bool CWebOutput::Admit(const sockaddr_storage& peer) {
  if (Allowed(m_setup.allow, peer))
    return true;
  LogRefusal(peer, "refused: not allowed (add it to an allow line; logged once a minute)");
  return false;
}

void CWebOutput::LogRefusal(const sockaddr_storage& peer, const std::string& why) {
  const std::string name = WithoutPort(
      AddressText(reinterpret_cast<const sockaddr*>(&peer), AddressSize(peer.ss_family)));
  if (m_refusals.ShouldLog(name + why, MonotonicUs()))
    Log("web view: " + name + ": " + why);
}

int64_t CWebOutput::CutLate(int64_t nowUs) {
  m_late.clear();
  const int64_t next = m_deadlines.Late(nowUs, m_late);
  for (MHD_Connection* connection : m_late) {
    // The socket stays the library's to close: shut down, it reads as ended, and the
    // library lets the connection go when it next runs.
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info)
      shutdown(info->connect_fd, SHUT_RDWR);
    const std::string peer = WithoutPort(PeerOf(connection));
    if (m_lateLog.ShouldLog(peer, nowUs))
      Log("web view: " + peer + ": a request did not arrive whole in time; closed (logged " +
          "once a minute)");
  }
  return next;
}

void CWebOutput::Reconfigure(const _Config& config) {
  // What the lights file says of the web view, but where it listens.
  if (config.lights != m_setup.lights)
    m_lightList++;
  m_setup.lights = config.lights;
  m_setup.allow = config.allow;
  m_setup.guard.names = config.httpNames;
  m_setup.guard.token = config.token;
}

int CWebOutput::Answer(MHD_Connection* connection, const char* url, const char* method,
                       const char* version, const char* upload, size_t* uploadSize,
                       void** request) {
  _Request* r = static_cast<_Request*>(*request);
  if (!r) {
    *request = r = new _Request;
    if (Is(url, "/api/config"))
      r->limit = kMaxConfigUpload;
    // A body that says at once that it is too large is refused before it is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && std::strtoull(length, nullptr, 10) > r->limit) {
      m_deadlines.Arrived(SocketContext(connection));
      return ReplyError(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                        "the body is over " + std::to_string(r->limit / 1024) + " KiB");
    }
    return true;
  }
  if (*uploadSize > 0) {
    const size_t room = r->limit - std::min(r->limit, r->body.size());
    const size_t kept = std::min(room, *uploadSize);
    r->body.append(upload, kept);
    r->drained += *uploadSize - kept;
    *uploadSize = 0;
    return r->drained <= kMaxDrained;
  }
  m_deadlines.Arrived(SocketContext(connection));
  const int hosts = HostHeaders(connection);
  if (hosts > 1)
    return ReplyError(connection, MHD_HTTP_BAD_REQUEST, "a request has one Host header");
  if (hosts == 0 && !Is(version, MHD_HTTP_VERSION_1_0))
    return ReplyError(connection, MHD_HTTP_BAD_REQUEST, "an HTTP/1.1 request needs a Host header");
  return Respond(connection, url, method, *r);
}

int CWebOutput::Respond(MHD_Connection* connection, const char* url, const char* method,
                        _Request& r) {
  if (!HostAccepted(m_setup.guard, Header(connection, MHD_HTTP_HEADER_HOST)))
    return ReplyError(connection, MHD_HTTP_MISDIRECTED_REQUEST,
                      "this server does not answer to that host name; use its address, or "
                      "add the name to an http-names line");
  if (r.drained > 0)
    return ReplyError(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                      "the body is over " + std::to_string(r.limit / 1024) + " KiB");
  if (Is(url, "/api/command"))
    return Command(connection, method, r);
  if (Is(url, "/api/config"))
    return Config(connection, method, r.body);
  const bool head = Is(method, MHD_HTTP_METHOD_HEAD);
  if (!head && !Is(method, MHD_HTTP_METHOD_GET)) {
    MHD_Response* response = Copied("GET and HEAD only\n", "text/plain; charset=utf-8");
    if (response)
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
  }
  if (Is(url, "/api/state"))
    return ReplyJson(connection, MHD_HTTP_OK, State());
  if (Is(url, "/api/discovered"))
    return ReplyJson(connection, MHD_HTTP_OK, DiscoveredJson(m_control));
  const bool frames = Is(url, "/api/frames");
  if (frames || Is(url, "/api/events")) {
    if (head)
      return Reply(connection, MHD_HTTP_OK,
                   Typed(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT),
                         StreamType(frames), "no-store"));
    return OpenStream(connection, r, frames ? CEventStreams::kFrames : CEventStreams::kEvents);
  }
  for (size_t i = 0; i < m_assets.size(); i++) {
    if (!Is(kWebAssets[i].path, url))
      continue;
    if (!AcceptsGzip(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                 MHD_HTTP_HEADER_ACCEPT_ENCODING)))
      return ReplyText(connection, MHD_HTTP_NOT_ACCEPTABLE,
                       "the page is kept gzip-compressed only, which this request's "
                       "Accept-Encoding refuses\n");
    return MHD_queue_response(connection, MHD_HTTP_OK, m_assets[i]) == MHD_YES;
  }
  return ReplyText(connection, MHD_HTTP_NOT_FOUND, "not found\n");
}

int CWebOutput::Command(MHD_Connection* connection, const char* method, _Request& r) {
  if (!Is(method, MHD_HTTP_METHOD_POST)) {
    MHD_Response* response = Copied(ErrorJson("commands are POST requests"), "application/json");
    if (response)
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "POST");
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
  }
  if (HasHeader(connection, "Origin") &&
      !OriginMatches(Header(connection, "Origin"), Header(connection, MHD_HTTP_HEADER_HOST)))
    return ReplyError(connection, MHD_HTTP_FORBIDDEN, "refused: a page of another origin");
  if (!IsJsonType(Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE)))
    return ReplyError(connection, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                      "a command is sent as Content-Type: application/json");
  if (!TokenAccepted(m_setup.guard, Header(connection, MHD_HTTP_HEADER_AUTHORIZATION)))
    return ReplyJson(connection, MHD_HTTP_FORBIDDEN,
                     TokenErrorJson(HasHeader(connection, MHD_HTTP_HEADER_AUTHORIZATION)));
  std::string answer, error;
  const unsigned status = RunCommand(m_control, r.body, answer, error);
  if (status != MHD_HTTP_OK)
    return ReplyError(connection, status, error);
  if (!answer.empty())
    return ReplyJson(connection, MHD_HTTP_OK, answer);
  const bool changed = m_control.Changes() != m_changes;
  m_changes = m_control.Changes();
  Look(MonotonicUs(), changed);  // m_last is the state after the command
  return ReplyJson(connection, MHD_HTTP_OK, State(m_last, true));
}

std::string CWebOutput::State() {
  _Status status;
  m_control.Status(status);
  return State(status, true);
}

std::string CWebOutput::State(const _Status& status, bool lights) {
  return StateJson(status, m_rates, m_streams.Count(CEventStreams::kEvents),
                   lights ? &m_setup.lights : nullptr, !m_setup.guard.token.empty(), m_lightList);
}

int CWebOutput::OpenStream(MHD_Connection* connection, _Request& r, CEventStreams::EKind kind) {
  const int id = m_stopping ? -1 : m_streams.Open(MonotonicUs(), kind);
  if (id < 0)
    return ReplyText(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                     kind == CEventStreams::kFrames
                         ? "too many frame streams: at most 16 browsers watch at once\n"
                         : "too many event streams: at most 16 browsers watch at once\n");
  _Stream* stream = new _Stream{this, id, connection};
  MHD_Response* response =
      Typed(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &_WebCallbacks::Read, stream,
                                              &_WebCallbacks::Free),
            StreamType(kind == CEventStreams::kFrames), "no-store");
  if (!response) {
    m_streams.Close(id);
    delete stream;
    return false;
  }
  m_streamConnections[static_cast<size_t>(id)] = connection;
  r.stream = true;
  r.peer = PeerOf(connection);
  LimitSendBuffer(connection, kStreamSendBuffer);
  if (kind == CEventStreams::kEvents) {
    _Status status;  // the first event is the status as it is now
    m_control.Status(status);
    m_streams.SetStatus(State(status, false));
  }
  return Reply(connection, MHD_HTTP_OK, response);
}

int CWebOutput::Reply(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (!response)
    return false;
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

int CWebOutput::ReplyText(MHD_Connection* connection, unsigned status, const char* text) {
  return Reply(connection, status, Copied(text, "text/plain; charset=utf-8"));
}

int CWebOutput::ReplyJson(MHD_Connection* connection, unsigned status, const std::string& json) {
  return Reply(connection, status, Copied(json, "application/json"));
}

int CWebOutput::ReplyError(MHD_Connection* connection, unsigned status, const std::string& error) {
  return ReplyJson(connection, status, ErrorJson(error));
}

long CWebOutput::ReadStream(_Stream& stream, char* buffer, size_t max) {
  if (m_stopping)
    return MHD_CONTENT_READER_END_OF_STREAM;
  const size_t n = m_streams.Take(stream.id, MonotonicUs(), buffer, max);
  if (n == 0)
    MHD_suspend_connection(stream.connection);  // Wake hands it back when something is due
  return static_cast<long>(n);
}

void CWebOutput::CloseStream(_Stream* stream) {
  m_streams.Close(stream->id);
  m_streamConnections[static_cast<size_t>(stream->id)] = nullptr;
  delete stream;
}
