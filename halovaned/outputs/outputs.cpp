/*
 * Owns the outputs and passes each call on to them in the order they were added. For each turn of
 * the poll, Watch must come before Ready, because it records which output owns which descriptor.
 * Service also keeps the blanking clock: Received restarts it, and once it runs out devices get no
 * frames until Received is called again.
 */
#include "outputs.h"

void COutputs::Add(std::unique_ptr<COutput> output) {
  m_outputs.push_back(std::move(output));
}

void COutputs::Received(int64_t nowUs) {
  m_lastFrameUs = nowUs;
  m_received = true;
  m_blanked = false;
}

void COutputs::Show(const _Frame& frame) {
  for (const std::unique_ptr<COutput>& o : m_outputs)
    if (!m_blanked || !o->IsDevice())
      o->Show(frame);
}

void COutputs::Watch(std::vector<pollfd>& fds) {
  // The outputs' entries start behind those already in the vector; entry m_firstFd + i belongs to
  // m_watched[i], so outputs without a descriptor take no place.
  m_firstFd = fds.size();
  m_watched.clear();
  for (const std::unique_ptr<COutput>& o : m_outputs) {
    short events = 0;
    const int fd = o->Watch(events);
    if (fd < 0)
      continue;
    fds.push_back({fd, events, 0});
    m_watched.push_back(o.get());
  }
}

void COutputs::Ready(const std::vector<pollfd>& fds, int64_t nowUs) {
  for (size_t i = 0; i < m_watched.size() && m_firstFd + i < fds.size(); i++) {
    const pollfd& p = fds[m_firstFd + i];
    if (p.revents)
      m_watched[i]->Ready(p.fd, p.revents, nowUs);
  }
}

int64_t COutputs::Service(int64_t nowUs) {
  int64_t next = -1;
  // Blanks once for each silence, and not before a first frame has come. With a limit of 5 s and
  // the last frame at 2 s, it falls due at 7 s.
  if (m_blankAfterUs > 0 && m_received && !m_blanked) {
    const int64_t due = m_lastFrameUs + m_blankAfterUs;
    if (nowUs >= due) {
      m_blanked = true;
      for (const std::unique_ptr<COutput>& o : m_outputs)
        o->Blank(nowUs);
    } else {
      next = due;
    }
  }
  for (const std::unique_ptr<COutput>& o : m_outputs)
    next = Earliest(next, o->Service(nowUs));
  return next;
}

void COutputs::Reconfigure(const _Config& config) {
  for (const std::unique_ptr<COutput>& o : m_outputs)
    o->Reconfigure(config);
}

void COutputs::Describe(_Status& status) const {
  for (const std::unique_ptr<COutput>& o : m_outputs)
    o->Describe(status);
}

std::vector<std::unique_ptr<COutput>> COutputs::TakeDevices() {
  std::vector<std::unique_ptr<COutput>> devices, others;
  for (std::unique_ptr<COutput>& o : m_outputs)
    (o->IsDevice() ? devices : others).push_back(std::move(o));
  m_outputs = std::move(others);
  // These are plain pointers to outputs that may now be destroyed; Ready does nothing until the
  // next Watch.
  m_watched.clear();
  return devices;
}

void COutputs::Stop() {
  for (const std::unique_ptr<COutput>& o : m_outputs)
    o->Stop();
}
