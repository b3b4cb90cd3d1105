#pragma once

// The web view as an output, on libmicrohttpd in its external mode: one descriptor in
// the server's poll, every callback on the server's thread, so the state it shows is
// read where it lives and nothing is locked. No callback ever waits: an event stream
// with nothing due is suspended until it has. The listening socket is ours: we accept,
// so that a connection freed, or descriptors back after the process ran out, is noticed
// at once, and hand each connection to the library.

#include <cstdint>
#include <string>
#include <vector>

#include "allow.h"
#include "control.h"
#include "event-streams.h"
#include "output.h"
#include "protocol.h"
#include "rates.h"
#include "request-deadlines.h"
#include "request-guard.h"
#include "status.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

struct _WebSetup {
  std::vector<protocol::_Light> lights;
  std::vector<_Network> allow;
  _RequestGuard guard;
};

class CWebOutput : public COutput {
 public:
  static constexpr unsigned kMaxConnections = 64;
  static constexpr unsigned kPerAddress = 16;     // so that one address leaves room to others
  static constexpr unsigned kRequestSeconds = 5;  // for a request to arrive whole
  static constexpr unsigned kIdleSeconds = 10;    // a connection that moves nothing is closed
  static constexpr size_t kConnectionMemory = 32 * 1024;  // the request's head must fit
  static constexpr int kStreamSendBuffer = 64 * 1024;     // what a stalled browser may hold up
  static constexpr size_t kMaxBody = 16 * 1024;           // a command's
  static constexpr size_t kMaxDrained = 1024 * 1024;      // a body beyond this closes
  static constexpr int64_t kAcceptPauseUs = 250000;       // after the process ran out

  CWebOutput(const _WebSetup& setup, CControl& control);
  ~CWebOutput() override;

  // Serves on the listening socket `listener`, which it takes over; false with a reason.
  bool Start(int listener, std::string& error);

  void Show(const _Frame& frame) override;
  int Watch(short& events) override;
  void Ready(int fd, short revents, int64_t nowUs) override;
  int64_t Service(int64_t nowUs) override;
  void Stop() override;
  void Reconfigure(const _Config& config) override;

 private:
  friend struct _WebCallbacks;
  struct _Stream;
  struct _Request;

  int Answer(MHD_Connection* connection, const char* url, const char* method, const char* version,
             const char* upload, size_t* uploadSize, void** request);
  int Respond(MHD_Connection* connection, const char* url, const char* method, _Request& r);
  int Command(MHD_Connection* connection, const char* method, _Request& r);
  // GET and PUT /api/config (web-config.cpp).
  int Config(MHD_Connection* connection, const char* method, const std::string& body);
  int OpenStream(MHD_Connection* connection, _Request& r, CEventStreams::EKind kind);
  int Reply(MHD_Connection* connection, unsigned status, MHD_Response* response);
  int ReplyText(MHD_Connection* connection, unsigned status, const char* text);
  int ReplyJson(MHD_Connection* connection, unsigned status, const std::string& json);
  int ReplyError(MHD_Connection* connection, unsigned status, const std::string& error);
  // The state as it is now, with the lights: what /api/state answers.
  std::string State();
  // `status` as JSON, with the lights or, for an event stream, without.
  std::string State(const _Status& status, bool lights);
  long ReadStream(_Stream& stream, char* buffer, size_t max);
  void CloseStream(_Stream* stream);
  void AcceptWaiting(int64_t nowUs);
  bool Admit(const sockaddr_storage& peer);
  void LogRefusal(const sockaddr_storage& peer, const std::string& why);
  // Ends the connections whose request is late; the next deadline, or -1.
  int64_t CutLate(int64_t nowUs);
  void Listen(bool on);
  // The server's state looked at; `changed`: by a command, which streams hear of soon.
  void Look(int64_t nowUs, bool changed);
  void Run();

  _WebSetup m_setup;  // the lights file's part changes on a reload
  CControl& m_control;
  MHD_Daemon* m_daemon = nullptr;
  int m_listener = -1;
  int m_poll = -1;     // ours: the library's epoll descriptor and the listener
  int m_library = -1;  // the library's epoll descriptor
  bool m_listening = false;
  int64_t m_pausedUntilUs = -1;         // accepting again then, after the process ran out
  std::vector<MHD_Response*> m_assets;  // made once, in the order of kWebAssets
  CEventStreams m_streams;
  std::vector<MHD_Connection*> m_streamConnections;  // by stream id
  CRates m_rates;
  _Status m_last;
  uint64_t m_shown = 0;      // output frames since the start
  uint64_t m_changes = 0;    // the control core's count last seen
  unsigned m_lightList = 0;  // light lists a reload brought
  int m_connections = 0;
  int64_t m_runDueUs = -1;  // when the library wants to run though its descriptor is quiet
  bool m_stopping = false;
  CRefusalLog m_refusals;
  CRequestDeadlines m_deadlines;
  std::vector<MHD_Connection*> m_late;  // kept, so that a look allocates nothing
  CRefusalLog m_lateLog;
};
