#pragma once

// The light server's main loop: clients come and go over TCP, the one with the
// lowest priority number drives the lights, and every output frame goes to the
// outputs: the record, the preview and the devices.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "allow.h"
#include "config.h"
#include "outputs.h"
#include "preview.h"
#include "protocol.h"
#include "recorder.h"
#include "status.h"

class CDevice;
class CMqtt;

class CServer : public CStatusSource {
 public:
  static constexpr size_t kMaxPending = 64 * 1024;  // unsent replies a client may leave
  // The pause before trying again to take a client after running out of descriptors.
  static constexpr int64_t kAcceptBackoffUs = 500000;

  CServer(const _Config& config, CRecorder& recorder);
  ~CServer();

  bool Listen(const std::string& host, int port, std::string& error);
  std::string Address() const;
  // True when clients of other machines can reach the listening address.
  bool ListensBeyondLoopback() const;
  void SetPreview(CPreview* preview);
  // MQTT's link, for the state's `mqtt`; it stays an output like any other.
  void SetMqtt(const CMqtt* mqtt) { m_mqtt = mqtt; }
  // One more output, such as the web view.
  void AddOutput(std::unique_ptr<COutput> output);
  void Status(_Status& status) const override;
  // Serves until `stopFd` becomes readable.
  void Run(int stopFd);

 private:
  struct _Client {
    int fd = -1;
    std::string peer;
    uint64_t serial = 0;
    bool ready = false;  // greeted
    int priority = 128;
    protocol::CLineBuffer in;
    std::string out;
    int64_t deadlineUs = 0;
    bool sync = true;
    bool hasColours = false;
    std::vector<protocol::_Rgb> colours;
    bool gone = false;
    uint64_t frames = 0;
  };

  void Accept(int64_t nowUs);
  bool Admitted(int fd, int64_t nowUs);
  void Receive(_Client& client, int64_t nowUs);
  void Handle(_Client& client, const std::string& line);
  void HandleFrame(_Client& client, const std::string& line);
  void Greet(_Client& client, const std::string& line);
  void Reply(_Client& client, const std::string& line);
  void Flush(_Client& client);
  void Refuse(_Client& client, const std::string& reason);
  void Drop(_Client& client, const std::string& reason);
  void Sweep();
  const _Client* Driver() const;
  void Output(const _Client& client, int64_t nowUs);
  int ReadyCount() const;

  _Config m_config;
  CRecorder& m_recorder;
  CPreview* m_preview = nullptr;
  const CMqtt* m_mqtt = nullptr;
  COutputs m_outputs;
  std::vector<const CDevice*> m_devices;  // in the order of m_config.devices
  int m_listener = -1;
  int64_t m_acceptPausedUntilUs = 0;
  bool m_acceptFailing = false;  // out of descriptors, and said so
  std::list<_Client> m_clients;
  bool m_dropped = false;  // a client is gone and waits to be swept
  uint64_t m_serial = 0;
  int64_t m_startUs = 0;
  int64_t m_nextTickUs = 0;
  CRefusalLog m_refusals;
  // Kept from line to line, so that a frame allocates nothing.
  std::string m_line;
  std::vector<protocol::_Rgb> m_frame;
};
