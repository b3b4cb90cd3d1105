#pragma once

// The record, the preview and the log as outputs.

#include <vector>

#include "config.h"
#include "log.h"
#include "output.h"
#include "preview.h"
#include "recorder.h"

class CRecordOutput : public COutput {
 public:
  CRecordOutput(CRecorder& recorder, const std::vector<protocol::_Light>& lights)
      : m_recorder(recorder), m_lights(lights) {}
  void Show(const _Frame& frame) override {
    m_recorder.Write(frame.seconds, frame.priority, m_lights, frame.colours);
  }

 private:
  CRecorder& m_recorder;
  const std::vector<protocol::_Light>& m_lights;
};

class CPreviewOutput : public COutput {
 public:
  explicit CPreviewOutput(CPreview& preview) : m_preview(preview) {}
  void Show(const _Frame& frame) override { m_preview.Show(frame.colours, frame.priority); }
  // A terminal with room again only wakes the loop: the next drawing is the preview's to
  // make when it falls due.
  int Watch(short& events) override {
    events = POLLOUT;
    return m_preview.WaitFd();
  }
  int64_t Service(int64_t nowUs) override { return m_preview.Flush(nowUs); }
  void Reconfigure(const _Config& config) override { m_preview.SetLights(config.lights); }

 private:
  CPreview& m_preview;
};

// The log's queue and its counts of repeats go out from the server's loop.
class CLogOutput : public COutput {
 public:
  void Show(const _Frame& frame) override { (void)frame; }
  int64_t Service(int64_t nowUs) override { return ServiceLog(nowUs); }
};
