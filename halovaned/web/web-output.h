#pragma once

// The web view as an output, on libmicrohttpd in its external mode: one epoll
// descriptor in the server's poll, every callback on the server's thread, so the state
// it shows is read where it lives and nothing is locked. No callback ever waits: an
// event stream with nothing due is suspended until it has.

#include <cstdint>
#include <string>
#include <vector>

#include "allow.h"
#include "event-streams.h"
#include "output.h"
#include "protocol.h"
#include "rates.h"
#include "status.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

class CWebOutput : public COutput {
 public:
  static constexpr unsigned kMaxConnections = 64;
  static constexpr unsigned kIdleSeconds = 10;  // a connection that moves nothing is closed
  static constexpr size_t kConnectionMemory = 32 * 1024;  // the request's head must fit
  static constexpr int kStreamSendBuffer = 64 * 1024;     // what a stalled browser may hold up

  CWebOutput(const std::vector<protocol::_Light>& lights, const std::vector<_Network>& allow,
             const CStatusSource& status);
  ~CWebOutput() override;

  // Serves on the listening socket `listener`, which it takes over; false with a reason.
  bool Start(int listener, std::string& error);

  void Show(const _Frame& frame) override;
  int Watch(short& events) override;
  void Ready(int fd, short revents, int64_t nowUs) override;
  int64_t Service(int64_t nowUs) override;
  void Stop() override;

 private:
  friend struct _WebCallbacks;
  struct _Stream;

  int Answer(MHD_Connection* connection, const char* url, const char* method, void** request);
  int OpenStream(MHD_Connection* connection, void** request);
  int Reply(MHD_Connection* connection, unsigned status, MHD_Response* response);
  int ReplyText(MHD_Connection* connection, unsigned status, const char* text);
  long ReadStream(_Stream& stream, char* buffer, size_t max);
  void CloseStream(_Stream* stream);
  bool Admit(const sockaddr* address, socklen_t size);
  void Look(int64_t nowUs);
  void Run();

  const std::vector<protocol::_Light> m_lights;
  const std::vector<_Network> m_allow;
  const CStatusSource& m_status;
  MHD_Daemon* m_daemon = nullptr;
  int m_epoll = -1;
  std::vector<MHD_Response*> m_assets;  // made once, in the order of kWebAssets
  CEventStreams m_streams;
  std::vector<MHD_Connection*> m_streamConnections;  // by stream id
  CRates m_rates;
  _Status m_last;
  uint64_t m_shown = 0;  // output frames since the start
  int m_connections = 0;
  int64_t m_runDueUs = -1;  // when the library wants to run though its descriptor is quiet
  bool m_stopping = false;
  CRefusalLog m_refusals;
};
