/*
 * Finds out which decoder chip the program runs on from the text of a few /proc files and leaves
 * the answer in m_stbType, which the capture code uses to choose its memory window. detectBox
 * narrows the choice in steps: the framebuffer's name, then the model, then for some models the
 * CPU or chipset text. A later step may overwrite the type an earlier one chose, and it stays 0
 * when no model matches.
 */
#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "grabber-base.h"
#include "grabber-hw.h"

namespace {

// True when any line of the file (pieces of at most 255 characters each) holds `text`,
// case-insensitively. False also when the file can't be opened.
bool AnyPieceHas(const char* path, const char* text) {
  FILE* file = OpenReceiverFile(path);
  if (!file)
    return false;
  char buffer[256];
  bool found = false;
  while (!found && fgets(buffer, sizeof buffer, file))
    found = strcasestr(buffer, text) != nullptr;
  fclose(file);
  return found;
}

}  // namespace

char* CGrabber::file_getline(const char* path) {
  static char* line = nullptr;
  static size_t n = 0;

  FILE* file = OpenReceiverFile(path);
  if (!file) {
    perror(path);
    return nullptr;
  }
  // getdelim allocates and enlarges the buffer itself, so `line` and `n` must keep their values
  // together between calls.
  const ssize_t length = getdelim(&line, &n, '\n', file);
  fclose(file);
  if (length <= 0)
    return nullptr;

  // The model is compared whole with strcmp, so a line end left in place would make "dm800\n"
  // match nothing.
  for (ssize_t i = length - 1; i >= 0 && (line[i] == '\n' || line[i] == '\r'); i--)
    line[i] = '\0';
  return line;
}

int CGrabber::detectBox() {
  static const char* const stb_name[] = {"unknown", "Brcm7401", "Brcm7400", "Brcm7405", "Brcm7335"};
  m_stbType = 0;

  const char* fb = file_getline("/proc/fb");
  if (!fb)
    return 1;

  if (strstr(fb, "bcmfb")) {
    // This call reuses the buffer `fb` points into, so `fb` must not be read from here on.
    const char* model = file_getline("/proc/stb/info/model");
    if (!model)
      return 1;

    bool checkCpu = false;
    bool checkChipset = false;
    if (strcmp(model, "dm8000") == 0) {
      m_stbType = 2;
      checkChipset = true;
    } else if (strcmp(model, "dm800") == 0) {
      m_stbType = 1;
      checkCpu = true;
    } else if (strcmp(model, "dm500hd") == 0 || strcmp(model, "dm800se") == 0 ||
               strcmp(model, "dm7020hd") == 0) {
      m_stbType = 3;
    }

    if (checkCpu) {
      // Within each piece V4.2 is tested first; the first piece that names either decides.
      FILE* cpuinfo = OpenReceiverFile("/proc/cpuinfo");
      if (cpuinfo) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, cpuinfo)) {
          if (strcasestr(buffer, "Brcm4380 V4.2")) {
            m_stbType = 2;
            break;
          }
          if (strcasestr(buffer, "Brcm4380 V4.4")) {
            m_stbType = 4;
            break;
          }
        }
        fclose(cpuinfo);
      }
      // Only a CPU found to be type 2 goes on to the chipset test, which may turn it into 3; a
      // dm800 with V4.4 stays 4, and one with neither text stays 1.
      checkChipset = m_stbType == 2;
    }

    if (checkChipset && AnyPieceHas("/proc/stb/info/chipset", "7405(with 3D)"))
      m_stbType = 3;
  }

  if (m_stbType >= 1 && m_stbType <= 4) {
    printf("\n- Detected STB: %s\n", stb_name[m_stbType]);
    return 0;
  }
  printf("Unknown STB .. quit.\n");
  return 1;
}
