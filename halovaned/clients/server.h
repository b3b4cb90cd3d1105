#pragma once

// The light server's main loop: clients come and go over TCP, their frames and the
// server's own sources meet in the mixer, and every frame it gives goes to the
// outputs: the record, the preview, the web view and the devices. It is the control
// core too: every caller's command is carried out here, on the loop's thread.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "allow.h"
#include "config.h"
#include "control.h"
#include "mixer.h"
#include "outputs.h"
#include "preview.h"
#include "protocol.h"
#include "recorder.h"
#include "state-file.h"
#include "status.h"

class CDevice;
class CHueBridges;

class CServer : public CStatusSource, public CControl {
 public:
  // Unsent replies a client may leave, beyond a light list.
  static constexpr size_t kMaxPending = 64 * 1024;
  // The pause before trying again to take a client after running out of descriptors.
  static constexpr int64_t kAcceptBackoffUs = 500000;

  // `configPath`: the lights file that a reload reads again (none: reload is refused);
  // `statePath`: --state, empty for none.
  CServer(const _Config& config, CRecorder& recorder, const std::string& configPath = "",
          const std::string& statePath = "");
  ~CServer();

  bool Listen(const std::string& host, int port, std::string& error);
  std::string Address() const;
  // True when clients of other machines can reach the listening address.
  bool ListensBeyondLoopback() const;
  void SetPreview(CPreview* preview);
  // One more output, such as the web view.
  void AddOutput(std::unique_ptr<COutput> output);
  void Status(_Status& status) const override;
  EControlResult Execute(const _Command& command, std::string& error) override;
  uint64_t Changes() const override { return m_mixer.Changes() + m_changes; }
  // Reads the lights file again; a bad one keeps the running configuration.
  bool Reload(std::string& error);
  bool ConfigText(std::string& text, std::string& error) const override;
  EConfigSave SaveConfig(const std::string& text, const std::string& ifMatch,
                         std::vector<std::string>& messages) override;
  // A hue command: its answer, the progress of the pairing or the listing it asked for,
  // as one JSON object.
  EControlResult Hue(const _Command& command, std::string& answer, std::string& error) override;
  // Serves until `stopFd` becomes readable (the signal pipe: SIGHUP reloads instead).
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
    // A compact frame whose line has come: the bytes of this many lights follow.
    size_t compactLights = 0;
    bool compactSync = true;
    bool hasColours = false;
    bool controls = false;  // has asked CONTROL: halovanectl, not a source of colours
    _FrameBytes frame;      // its last frame, where it was read; the mixer may take it over
    bool gone = false;
    uint64_t frames = 0;
    uint64_t born = 0;  // the mixer's order of arrival
    // The lights changed under it: a frame of the old count still on its way is taken
    // as shown to no one, until it sends one of the new count.
    size_t oldLights = 0;
    bool listDue = false;  // the new light list waits to be sent
    std::string upload;    // a lights file arriving in parts (config-put)
  };

  void Accept(int64_t nowUs);
  bool Admitted(int fd, const sockaddr_storage& peer, const std::string& name, int64_t nowUs);
  void Receive(_Client& client, int64_t nowUs);
  void Handle(_Client& client, const std::string& line);
  void HandleFrame(_Client& client, const std::string& line);
  void HandleCompactHeader(_Client& client, const std::string& line);
  // Takes the colours of the compact frame under way once all of its bytes are there;
  // false while they are not.
  bool TakeCompactFrame(_Client& client);
  // A frame read whole into the client's frame.
  void ShowFrame(_Client& client, bool sync);
  void Greet(_Client& client, const std::string& line);
  void Reply(_Client& client, const std::string& line);
  void Flush(_Client& client);
  void Refuse(_Client& client, const std::string& reason);
  void Drop(_Client& client, const std::string& reason);
  void Sweep();
  void HandleControl(_Client& client, const std::string& line);
  // The lights file in parts of a line each, read or written; false when `json` is no
  // such request.
  bool HandleConfig(_Client& client, const std::string& json);
  // The best client that has sent a frame, null for none.
  const _Client* Driver() const;
  _ClientOffer Offer(const _Client& client) const;
  // Asks the mixer for a frame and sends what it gives; `tick`: the output tick. `fresh`:
  // the client whose frame in sync has just come, which the mixer may take over.
  void Output(int64_t nowUs, bool tick, _Client* fresh = nullptr);
  int ReadyCount() const;
  void MakeDevices(std::vector<std::unique_ptr<COutput>> keep);
  CDevice* FindDevice(const std::string& name) const;
  EControlResult Calibrate(CDevice& device,
                           const std::vector<std::pair<std::string, double>>& values,
                           std::string& error);
  void Apply(const _Config& config);
  // Queues the light list and sends what the client takes of it and of what was before.
  void SendLights(_Client& client);
  // The light list as it is sent, made once for every client.
  static std::string LightsText(const std::vector<protocol::_Light>& lights);
  static _MixerConfig MixerConfig(const _Config& config);

  _Config m_config;
  std::string m_configPath;
  CRecorder& m_recorder;
  CMixer m_mixer;
  CStateFile m_state;
  uint64_t m_changes = 0;  // beside the mixer's: devices enabled, reloads
  CPreview* m_preview = nullptr;
  COutputs m_outputs;
  std::vector<CDevice*> m_devices;  // in the order of m_config.devices
  std::string m_hueKeys;            // the paired Hue bridges' keys, beside the state file
  CHueBridges* m_hue = nullptr;     // one of the outputs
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
  std::vector<protocol::_Rgb> m_frame;  // a frame as text
  std::string m_lightsText;
};
