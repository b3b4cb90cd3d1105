#include "web-output.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "assets.h"
#include "clock.h"
#include "log.h"
#include "net.h"
#include "state-json.h"
#include "web-view.h"

// A stream's context for its response's reader; freed with the response.
struct CWebOutput::_Stream {
  CWebOutput* self;
  int id;
  MHD_Connection* connection;
};

namespace {

// What a request of an event stream keeps until it is completed.
struct _Request {
  std::string peer;
};

// Any other request's mark, once its head has come: it is answered on the next call,
// when the request is whole, so that the connection may stay open for the next one.
char g_headSeen;

// No script or style but our own files, no framing, no forms; browsers must not guess
// a type other than the one given.
const char* const kPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

MHD_Response* Secured(MHD_Response* response, const char* type, const char* cache) {
  if (!response)
    return nullptr;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
  return response;
}

MHD_Response* Text(const char* text) {
  return Secured(MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text),
                                                 MHD_RESPMEM_PERSISTENT),
                 "text/plain; charset=utf-8", "no-store");
}

std::string PeerOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr)
    return "?";
  const socklen_t size =
      info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return AddressText(info->client_addr, size);
}

// A stalled browser holds up at most this much of the system's memory, and is noticed
// by its silence once that is full.
void LimitSendBuffer(MHD_Connection* connection, int bytes) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info)
    setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace

// libmicrohttpd's callbacks, handed on to the output.
struct _WebCallbacks {
  static MHD_Result Accept(void* cls, const sockaddr* address, socklen_t size) {
    return static_cast<CWebOutput*>(cls)->Admit(address, size) ? MHD_YES : MHD_NO;
  }
  static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* upload,
                           size_t* uploadSize, void** request) {
    (void)version, (void)upload, (void)uploadSize;
    return static_cast<CWebOutput*>(cls)->Answer(connection, url, method, request) ? MHD_YES
                                                                                   : MHD_NO;
  }
  static void Completed(void* cls, MHD_Connection* connection, void** request,
                        MHD_RequestTerminationCode why) {
    (void)cls, (void)connection;
    if (!*request || *request == &g_headSeen)
      return;
    _Request* r = static_cast<_Request*>(*request);
    if (why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
      Log("web view: " + r->peer + ": stopped reading its event stream; dropped");
    delete r;
    *request = nullptr;
  }
  static void Connection(void* cls, MHD_Connection* connection, void** context,
                         MHD_ConnectionNotificationCode what) {
    (void)connection, (void)context;
    static_cast<CWebOutput*>(cls)->m_connections += what == MHD_CONNECTION_NOTIFY_STARTED ? 1 : -1;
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

CWebOutput::CWebOutput(const std::vector<protocol::_Light>& lights,
                       const std::vector<_Network>& allow, const CStatusSource& status)
    : m_lights(lights),
      m_allow(allow),
      m_status(status),
      m_streamConnections(CEventStreams::kMax) {}

CWebOutput::~CWebOutput() {
  Stop();
  for (MHD_Response* r : m_assets)
    MHD_destroy_response(r);
}

bool CWebOutput::Start(int listener, std::string& error) {
  for (size_t i = 0; i < kWebAssetCount; i++) {
    const _Asset& a = kWebAssets[i];
    m_assets.push_back(
        Secured(MHD_create_response_from_buffer(a.size, const_cast<unsigned char*>(a.data),
                                                MHD_RESPMEM_PERSISTENT),
                a.type, "no-cache"));
    if (!m_assets.back()) {
      m_assets.pop_back();
      CloseSocket(listener);
      error = "web view: out of memory";
      return false;
    }
  }
  m_daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, &_WebCallbacks::Accept, this,
      &_WebCallbacks::Answer, this, MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_COMPLETED,
      &_WebCallbacks::Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &_WebCallbacks::Connection,
      this, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
  if (!m_daemon) {
    CloseSocket(listener);
    error = "web view: libmicrohttpd would not start";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
  m_epoll = info ? info->epoll_fd : -1;
  if (m_epoll < 0) {
    error = "web view: libmicrohttpd gave no descriptor to wait on";
    return false;
  }
  Look(MonotonicUs());
  return true;
}

void CWebOutput::Show(const _Frame& frame) {
  m_shown++;
  if (m_streams.Count() > 0)
    m_streams.SetFrame(frame);
}

int CWebOutput::Watch(short& events) {
  events = POLLIN;
  return m_daemon ? m_epoll : -1;
}

void CWebOutput::Ready(int fd, short revents, int64_t nowUs) {
  (void)revents, (void)nowUs;
  if (fd == m_epoll && m_daemon)
    Run();
}

void CWebOutput::Run() {
  MHD_run(m_daemon);
}

int64_t CWebOutput::Service(int64_t nowUs) {
  if (!m_daemon || m_stopping)
    return -1;
  if (m_rates.Due(nowUs))
    Look(nowUs);
  int64_t next = m_rates.Next();
  if (m_streams.Count() > 0) {
    std::vector<int> due;
    next = Earliest(next, m_streams.Wake(nowUs, due));
    for (int id : due)
      MHD_resume_connection(m_streamConnections[static_cast<size_t>(id)]);
    if (!due.empty())
      Run();
  }
  // The library's own work falls due whatever its descriptor says: a connection's time
  // out, a request read whole that waits to be answered.
  if (m_connections > 0 && m_runDueUs >= 0 && nowUs >= m_runDueUs)
    Run();
  MHD_UNSIGNED_LONG_LONG ms = 0;
  m_runDueUs = m_connections > 0 && MHD_get_timeout(m_daemon, &ms) == MHD_YES
                   ? nowUs + static_cast<int64_t>(ms) * 1000
                   : -1;
  return Earliest(next, m_runDueUs);
}

void CWebOutput::Stop() {
  if (!m_daemon)
    return;
  // Suspended streams must be handed back before the library may stop.
  m_stopping = true;
  for (int id = 0; id < CEventStreams::kMax; id++)
    if (m_streams.Waiting(id))
      MHD_resume_connection(m_streamConnections[static_cast<size_t>(id)]);
  MHD_stop_daemon(m_daemon);  // closes every connection and the listening socket
  m_daemon = nullptr;
  m_epoll = -1;
}

void CWebOutput::Look(int64_t nowUs) {
  m_status.Status(m_last);
  m_rates.Look(nowUs, m_shown, m_last.clients);
  if (m_streams.Count() > 0)
    m_streams.SetStatus(StateJson(m_last, m_rates, m_streams.Count(), nullptr));
}

bool CWebOutput::Admit(const sockaddr* address, socklen_t size) {
  sockaddr_storage peer;
  std::memset(&peer, 0, sizeof peer);
  std::memcpy(&peer, address, std::min<size_t>(size, sizeof peer));
  if (Allowed(m_allow, peer))
    return true;
  std::string name = AddressText(address, size);
  name.erase(std::min(name.size(), name.rfind(':')));
  if (m_refusals.ShouldLog(name, MonotonicUs()))
    Log("web view: " + name +
        ": refused: not allowed (add it to an allow line; logged once a minute)");
  return false;
}

int CWebOutput::Answer(MHD_Connection* connection, const char* url, const char* method,
                       void** request) {
  const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
  if ((get || head) && !*request) {
    *request = &g_headSeen;
    return true;
  }
  if (!head && !get) {
    MHD_Response* r = Text("read-only: GET and HEAD only\n");
    if (r)
      MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, r);
  }
  if (std::strcmp(url, "/api/state") == 0) {
    _Status status;
    m_status.Status(status);
    const std::string json = StateJson(status, m_rates, m_streams.Count(), &m_lights);
    return Reply(connection, MHD_HTTP_OK,
                 Secured(MHD_create_response_from_buffer(
                             json.size(), const_cast<char*>(json.data()), MHD_RESPMEM_MUST_COPY),
                         "application/json", "no-store"));
  }
  if (std::strcmp(url, "/api/events") == 0) {
    if (head)
      return Reply(connection, MHD_HTTP_OK,
                   Secured(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT),
                           "text/event-stream", "no-store"));
    return OpenStream(connection, request);
  }
  for (size_t i = 0; i < m_assets.size(); i++)
    if (std::strcmp(kWebAssets[i].path, url) == 0)
      return MHD_queue_response(connection, MHD_HTTP_OK, m_assets[i]) == MHD_YES;
  return ReplyText(connection, MHD_HTTP_NOT_FOUND, "not found\n");
}

int CWebOutput::OpenStream(MHD_Connection* connection, void** request) {
  const int id = m_stopping ? -1 : m_streams.Open(MonotonicUs());
  if (id < 0)
    return ReplyText(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                     "too many event streams: at most 16 browsers watch at once\n");
  _Stream* stream = new _Stream{this, id, connection};
  MHD_Response* r =
      Secured(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &_WebCallbacks::Read,
                                                stream, &_WebCallbacks::Free),
              "text/event-stream", "no-store");
  if (!r) {
    m_streams.Close(id);
    delete stream;
    return false;
  }
  m_streamConnections[static_cast<size_t>(id)] = connection;
  *request = new _Request{PeerOf(connection)};  // replaces the mark
  LimitSendBuffer(connection, kStreamSendBuffer);
  _Status status;  // the first event is the status as it is now
  m_status.Status(status);
  m_streams.SetStatus(StateJson(status, m_rates, m_streams.Count(), nullptr));
  return Reply(connection, MHD_HTTP_OK, r);
}

int CWebOutput::Reply(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (!response)
    return false;
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

int CWebOutput::ReplyText(MHD_Connection* connection, unsigned status, const char* text) {
  return Reply(connection, status, Text(text));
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

std::unique_ptr<COutput> MakeWebView(const std::string& host, int port, const _Config& config,
                                     const CStatusSource& status, std::string& address,
                                     std::string& error) {
  const int listener = ListenOn(host, port, error);
  if (listener < 0) {
    error = "web view: " + error;
    return nullptr;
  }
  address = SocketName(listener, false);
  sockaddr_storage bound;
  if (config.allow.empty() && SocketAddress(listener, false, bound) && !IsLoopback(bound))
    Log("warning: the web view is on " + address +
        ", but only browsers of this machine are served until an allow line in the lights file "
        "names the others");
  std::unique_ptr<CWebOutput> web(new CWebOutput(config.lights, config.allow, status));
  if (!web->Start(listener, error))
    return nullptr;
  return std::unique_ptr<COutput>(web.release());
}
