#include <limits.h>
#include <unistd.h>

#include "config.h"

// Folders below the prefix as the install lays them out.
#ifndef HALOVANED_BINDIR
#define HALOVANED_BINDIR "bin"
#endif
#ifndef HALOVANED_DATADIR
#define HALOVANED_DATADIR "share"
#endif

namespace {

// The prefix of a binary installed in PREFIX/BINDIR; false for one elsewhere.
bool InstallPrefix(const std::string& dir, std::string& prefix) {
  const std::string bindir = std::string("/") + HALOVANED_BINDIR;
  if (dir.size() < bindir.size() || dir.compare(dir.size() - bindir.size(), bindir.size(), bindir))
    return false;
  prefix = dir.substr(0, dir.size() - bindir.size());
  return true;
}

}  // namespace

std::vector<std::string> ConfigPathsFor(const std::string& exe) {
  std::vector<std::string> paths;
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos)
    return paths;
  const std::string dir = exe.substr(0, slash);
  paths.push_back(dir + "/lights.conf");
  std::string prefix;
  if (InstallPrefix(dir, prefix)) {
    // As the install puts it: the system's own /etc for the prefix /usr.
    paths.push_back((prefix == "/usr" ? "" : prefix) + "/etc/halovane/lights.conf");
    const std::string datadir = HALOVANED_DATADIR;
    paths.push_back((datadir[0] == '/' ? datadir : prefix + "/" + datadir) +
                    "/halovaned/lights.conf");
  }
  return paths;
}

std::vector<std::string> DefaultConfigPaths() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? ConfigPathsFor(std::string(self, static_cast<size_t>(n)))
               : std::vector<std::string>();
}
