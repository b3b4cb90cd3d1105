// The client library's own options: listing them (-l) and applying the -o texts.
#include <cstdio>

#include "flagmanager.h"
#include "halovane-lib.h"

void CFlagManager::PrintHalovaneOptions() {
  void* halovane = halovane_init();
  const int count = halovane_getnroptions(halovane);
  for (int i = 0; i < count; i++)
    std::printf("%s\n", halovane_getoptiondescript(halovane, i));
  halovane_destroy(halovane);
}

void CFlagManager::ParseHalovaneOptions(void* halovane) {
  const int lights = halovane_getnrlights(halovane);
  if (m_options.empty())
    return;

  for (const std::string& option : m_options) {
    std::string text = option;
    int light = -1;

    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      const std::string name = text.substr(0, colon);
      if (colon == text.length() - 1)
        throw "wrong option \"" + text + "\", syntax is [light:]option=value";
      text = text.substr(colon + 1);

      for (int i = 0; i < lights; i++) {
        if (name == halovane_getlightname(halovane, i)) {
          light = i;
          break;
        }
      }
      if (light == -1)
        throw "light \"" + name + "\" used in option \"" + option + "\" doesn't exist";
    }

    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == text.length() - 1)
      throw "wrong option \"" + text + "\", syntax is [light:]option=value";

    const std::string setting = text.substr(0, equals) + " " + text.substr(equals + 1);
    if (!halovane_setoption(halovane, light, setting.c_str()))
      throw std::string(halovane_geterror(halovane));
  }
}
