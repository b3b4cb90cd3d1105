#include "ctl-fixture.h"

#include <signal.h>
#include <unistd.h>

#include "receiver.h"

bool CControlTest::StartServer(const std::string& config, const std::vector<std::string>& extra) {
  return m_server->Start(config, extra);
}

bool CControlTest::StopServer() {
  m_server->Process().Signal(SIGTERM);
  const bool ended =
      m_server->Process().WaitExit(kBoundMs) && m_server->Process().ExitStatus() == 0;
  m_server.reset(new CServerProcess);
  return ended;
}

_CtlRun CControlTest::Ctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"-s", "127.0.0.1:" + std::to_string(m_server->Port())};
  argv.insert(argv.end(), args.begin(), args.end());
  CChildProcess ctl;
  _CtlRun run;
  if (!ctl.Start(TargetCommand(CTL_BIN, argv)) || !ctl.WaitExit(kBoundMs))
    return run;
  run.status = ctl.ExitStatus();
  run.out = ctl.Stdout();
  run.err = ctl.Stderr();
  return run;
}

bool CControlTest::WaitForRecord(const std::function<bool(const _Record&)>& ok, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::vector<_Record> records = m_server->Records();
    if (!records.empty() && ok(records.back()))
      return true;
    if (Clock::now() >= deadline)
      return false;
    usleep(20000);
  }
}

bool CControlTest::StartGrab() {
  SPicture picture;
  std::string error;
  if (!NewPicture(720, 576, picture, error) || !MakePattern("solid:126,128,128", 0, picture, error))
    return false;
  SReceiverFiles files;
  files.model = "dm800se";
  SLayout layout;
  if (!CReceiver(m_dir.File("receiver")).Create(files, picture, layout, error))
    return false;
  const std::vector<std::string> command = {
      "exec", m_dir.File("receiver"),
      "--",   GRAB_BIN,
      "-s",   "127.0.0.1:" + std::to_string(m_server->Port())};
  return m_grab.Start(TargetCommand(SIM_RECEIVER_BIN, command), {"TERM=dumb"});
}
