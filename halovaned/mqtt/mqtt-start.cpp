// What the mqtt line needs at start-up: apart from the parsing, so that a build
// without MQTT does not carry it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "announce.h"
#include "files.h"
#include "host-name.h"
#include "mqtt-config.h"

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  std::string problem;
  const int fd = OpenRegularFile(path, O_RDONLY, problem);
  if (fd < 0) {
    error = "mqtt: password file " + path + ": " + problem;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_mode & (S_IROTH | S_IWOTH))) {
    close(fd);
    error = "mqtt: password file " + path + " may be read by anyone: refused (chmod o-rwx " + path +
            ")";
    return false;
  }
  std::string text;
  if (!ReadAndClose(fd, 4096, text, problem)) {
    error = "mqtt: password file " + path + ": " + problem;
    return false;
  }
  const size_t end = text.find('\n');
  password = text.substr(0, end);
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  if (password.empty()) {
    error = "mqtt: password file " + path + ": its first line is empty";
    return false;
  }
  return true;
}

std::string DefaultMqttId() {
  std::string id = HostName();
  id = id.substr(0, id.find('.'));
  return ValidMqttId(id) ? id : "halovane";
}

std::string ConfigurationUrl(const std::string& address) {
  if (address.empty() || LoopbackOnly(address))
    return "";
  const size_t colon = address.rfind(':');
  const std::string host = address.substr(0, colon);
  const bool any = host == "0.0.0.0" || host == "[::]";
  return "http://" + (any ? HostName() : host) + address.substr(colon) + "/";
}
