#include "hue-peers.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "fixture.h"

const char* const kAppKey = "hvtestapplicationkey0123456789abcdef";
const char* const kClientKey = "00112233445566778899AABBCCDDEEFF";
const char* const kAppId = "0d8b0f8e-4a1c-4a5e-9d52-5b4c1e2f3a4b";
const char* const kAreaId = "5f2a3c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b";

bool CBridgePeer::Start(std::string& why, int port, const std::string& name) {
  if (access("/usr/bin/python3", X_OK) != 0) {
    why = "python3 is not installed";
    return false;
  }
  if (!MakeCertificate(m_dir, name, why))
    return false;
  if (!m_process.Start({"/usr/bin/python3", BRIDGE_PY, m_dir.Path(), m_dir.File(name + ".crt"),
                        m_dir.File(name + ".key"), std::to_string(port)}) ||
      !m_process.WaitForOutput("\n", 20000)) {
    why = "bridge.py did not start: " + m_process.Stderr();
    return false;
  }
  const std::string& out = m_process.Stdout();
  m_port = std::atoi(out.c_str() + out.find(' ') + 1);
  return m_port > 0;
}

void CBridgePeer::Stop() {
  m_process.Signal(SIGTERM);
  if (!m_process.WaitExit(10000))
    m_process.Kill();
}

void CBridgePeer::PressButton() {
  WriteFile(m_dir.File("pressed"), "");
}

void CBridgePeer::SetAreas(const std::string& json) {
  WriteFile(m_dir.File("areas.json.new"), json);
  std::rename(m_dir.File("areas.json.new").c_str(), m_dir.File("areas.json").c_str());
}

std::vector<std::string> CBridgePeer::Requests() const {
  std::vector<std::string> lines;
  std::stringstream stream(ReadFile(m_dir.File("requests.jsonl")));
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

bool CBridgePeer::WaitForRequest(const std::string& text, int timeoutMs, size_t count) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t n = 0;
    for (const std::string& line : Requests())
      n += line.find(text) != std::string::npos ? 1 : 0;
    if (n >= count)
      return true;
    if (Clock::now() >= deadline)
      return false;
    usleep(20000);
  }
}

std::string AreaJson(const std::string& id, const std::string& name,
                     const std::vector<std::pair<double, double>>& channels,
                     const std::string& streamer) {
  std::ostringstream out;
  out << "{\"id\":\"" << id
      << "\",\"type\":\"entertainment_configuration\",\"metadata\":{\"name\":\"" << name
      << "\"},\"configuration_type\":\"screen\",\"status\":\""
      << (streamer.empty() ? "inactive" : "active") << "\",";
  if (!streamer.empty())
    out << "\"active_streamer\":{\"rid\":\"" << streamer << "\",\"rtype\":\"auth_v1\"},";
  out << "\"channels\":[";
  for (size_t i = 0; i < channels.size(); i++)
    out << (i ? "," : "") << "{\"channel_id\":" << i << ",\"position\":{\"x\":" << channels[i].first
        << ",\"y\":0.0,\"z\":" << channels[i].second << "},\"members\":[]}";
  out << "]}";
  return out.str();
}
