#pragma once

// What every device does with a frame: one pass from the frame's colours straight into
// the device's packets, each LED's channels in the device's order with the white of an
// RGBW strip made on the way; and its rate, holding back the newest frame until the
// device is due. LEDs that show lights in the frame's own order and channels take no
// pass: their packets send those bytes from the frame itself, unless the device is
// calibrated, when each LED's colour goes through its tables first.

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration.h"
#include "device-config.h"
#include "output.h"
#include "state-log.h"

class CDevice : public COutput {
 public:
  explicit CDevice(const _DeviceConfig& config);

  void Show(const _Frame& frame) final;
  void Blank(int64_t nowUs) final;
  bool IsDevice() const final { return true; }
  int64_t Service(int64_t nowUs) override;

  // What the device is doing, as last logged, and its last trouble.
  const std::string& State() const { return m_log.State(); }
  bool Failing() const { return m_log.Failing(); }
  const std::string& LastError() const { return m_log.LastError(); }
  // A disabled device gets no frames at all.
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }
  // Frames that left whole: one dropped on the way is not counted.
  uint64_t FramesSent() const { return m_framesSent; }
  uint64_t SendErrors() const { return m_log.SendErrors(); }
  uint64_t Reconnects() const { return m_log.Reconnects(); }
  // The configuration it was made from: a reload keeps a device whose line is the same.
  const _DeviceConfig& Config() const { return m_config; }
  // The calibration in force: its line's, or what the calibrate command gave it since.
  void Calibrate(const _Calibration& calibration);
  const CCalibration& Calibration() const { return m_calibration; }

 protected:
  // A packet of the type's: `header` bytes of its own at `packet`, then room for the
  // strip's next `leds` LEDs in strip order, Channels() bytes each. A type's constructor
  // places every LED once, packet by packet; the packets must stay where they are from
  // then on. Returns the packet's number, counted from 0.
  size_t Place(uint8_t* packet, size_t header, size_t leds);
  int Channels() const { return m_config.channels; }
  // A packet as it goes out with the frame just laid: its header and its LEDs' bytes, in
  // the packet or, during Send, in the frame; PacketParts of them.
  const iovec* Packet(size_t number) const { return &m_parts[m_packetStarts[number]]; }
  size_t PacketParts(size_t number) const {
    return m_packetStarts[number + 1] - m_packetStarts[number];
  }
  // Sends the frame that has just been laid into the packets; false when any of it could
  // not leave (no connection yet, the last frame still going out, a refused send).
  virtual bool Send() = 0;
  // The device lets go of the lights until the next frame: disabled, the power off with
  // when-off=release, or blanked (after its black frame went out). A type whose peer
  // holds the lights for it (a Hue area) gives them back here.
  virtual void Release() {}
  // For a type that sends what it makes of the laid LEDs, not the LEDs themselves: every
  // run is laid, as the frame has it, and the type calibrates what it makes.
  void Composes();
  // Every LED black in the packets, for a packet sent again without a frame.
  void Clear();

  CStateLog m_log;

 private:
  // LEDs that show lights first, first + step, ...: the pass takes them without an index.
  // `part`: the packet piece that sends them straight from the frame; -1 for a run that
  // is laid into the packet.
  struct _Run {
    uint8_t* at;
    size_t first;
    long step;
    size_t count;
    int part;
  };

  // `direct`: the runs that can go out from the frame do, for this send; else everything
  // is laid into the packets, for a frame held back past its Show.
  void Lay(const protocol::_Rgb* colours, bool direct);
  // The pass for the calibration in force: an identity leaves it as it was without one.
  void ChoosePass();
  bool Due(int64_t nowUs) const { return !m_sentAny || nowUs - m_lastSentUs >= m_intervalUs; }
  void Offer(int64_t nowUs);

  _DeviceConfig m_config;
  // Its tables, made once for each change of the calibration, for Lay to look each
  // channel up in: after the frame's level, before the white of an RGBW strip.
  CCalibration m_calibration;
  bool m_enabled = true;
  bool m_composes = false;    // see Composes
  bool m_calibrated = false;  // each LED goes through the tables
  bool m_direct = true;       // runs in the frame's order and channels go out from the frame
  uint64_t m_framesSent = 0;
  size_t m_placed = 0;
  std::vector<_Run> m_runs;
  std::vector<iovec> m_parts;          // every packet's pieces, one packet after another
  std::vector<size_t> m_packetStarts;  // where each packet's begin, and one past the last
  size_t m_needed = 0;  // colours a frame must have: one past the highest light shown
  std::vector<protocol::_Rgb> m_padded;  // a frame with fewer, and black for the rest
  int m_at[4];                           // where red, green, blue and white go in a LED's bytes
  int64_t m_intervalUs;
  bool m_held = false;
  bool m_releaseDue = false;  // blanked: released once the black frame is out
  bool m_sentAny = false;
  int64_t m_lastSentUs = 0;
};
