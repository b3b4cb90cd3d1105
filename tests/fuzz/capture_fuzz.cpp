// Random register blocks and picture sizes fed to the capture, frame after frame, on
// every box type, over a simulated memory large enough for any window the registers can
// name; every picture captured is sampled on the largest grid. Input: one byte for the box type,
// then per frame the height and the width (4 bytes each, little-endian, written to the size files
// in hex) and the 100 bytes of the register block.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "halovane-lib.h"
#include "test_grabber.h"

// Plane sizes the target could never allocate fail as they would there.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

const uint32_t kRegisterBlock = 0x10100000;
const uint64_t kMemorySize = 8ull << 30;  // any signed 32-bit base plus any window
std::string g_root;
int g_memory = -1;

void RemoveRoot() {
  const std::string command = "rm -rf '" + g_root + "'";
  if (system(command.c_str()) != 0) {
  }
}

void WriteSize(const char* name, uint32_t value) {
  FILE* file = fopen((g_root + "/proc/stb/vmpeg/0/" + name).c_str(), "w");
  if (!file)
    abort();
  fprintf(file, "%x\n", value);
  fclose(file);
}

int MemoryMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    count += line.find(g_root + "/dev/mem") != std::string::npos;
  return count;
}

void Put(uint8_t* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++)
    p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A well-formed frame, so that the fuzzer starts from captures that succeed.
std::string SeedFrame(uint32_t width, uint32_t height, uint32_t luma, uint32_t lumaStripe,
                      uint32_t chromaStripe) {
  uint8_t frame[108] = {};
  Put(frame, height, 4);
  Put(frame + 4, width, 4);
  uint8_t* block = frame + 8;
  const uint32_t stripes = (width + 127) / 128;
  Put(block + 0x14, width, 2);
  Put(block + 0x1C, luma, 4);
  Put(block + 0x20, luma + (stripes * lumaStripe * 128 + 4095) / 4096 * 4096, 4);
  Put(block + 0x27, lumaStripe << 4, 2);
  Put(block + 0x2B, chromaStripe << 4, 2);
  return std::string(reinterpret_cast<char*>(frame), sizeof frame);
}

void WriteSeeds(const std::string& dir) {
  for (char type = 0; type < 4; type++) {
    const uint32_t base = type == 1 ? 0x0FC00000 : 0x04000000;
    const std::string seed = std::string(1, type) + SeedFrame(720, 576, base, 576, 288) +
                             SeedFrame(1920, 1080, base, 1088, 544) +
                             SeedFrame(1280, 720, base, 736, 360);
    std::ofstream(dir + "/seed-" + std::to_string(type), std::ios::binary) << seed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "capture-fuzz-XXXXXX";
  char absolute[4096];
  if (!mkdtemp(pattern) || !realpath(pattern, absolute))
    abort();
  g_root = absolute;
  atexit(RemoveRoot);
  for (const char* dir : {"/proc", "/proc/stb", "/proc/stb/vmpeg", "/proc/stb/vmpeg/0", "/dev"})
    mkdir((g_root + dir).c_str(), 0755);
  g_memory = open((g_root + "/dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
  if (g_memory < 0 || ftruncate(g_memory, static_cast<off_t>(kMemorySize)) != 0)
    abort();
  setenv("SIM_RECEIVER_ROOT", g_root.c_str(), 1);
  if (const char* seeds = getenv("CAPTURE_FUZZ_SEEDS"))
    WriteSeeds(seeds);
  halovane_addpixelxy = [](void*, int, int, int*) {};
  // The capture's progress messages, once per input, would drown the fuzzer's own.
  if (!freopen("/dev/null", "w", stdout))
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  volatile bool stop = false;
  CTestGrabber grabber(nullptr, stop, true);
  grabber.m_stbType = 1 + data[0] % 4;
  const int held = grabber.m_stbType == 2 ? 1 : 0;  // the DMA buffer
  data++;
  size--;

  grabber.grabber_initialize();
  for (int frame = 0; frame < 4 && size >= 8; frame++) {
    uint32_t height, width;
    memcpy(&height, data, 4);
    memcpy(&width, data + 4, 4);
    data += 8;
    size -= 8;
    uint8_t block[100] = {};
    const size_t n = size < sizeof block ? size : sizeof block;
    memcpy(block, data, n);
    data += n;
    size -= n;
    WriteSize("yres", height);
    WriteSize("xres", width);
    if (pwrite(g_memory, block, sizeof block, kRegisterBlock) != sizeof block)
      abort();

    unsigned int outWidth = 0xDEAD, outHeight = 0xBEEF;
    const int result = grabber.grabber_begin(&outWidth, &outHeight);
    if (result == 0) {
      if (outWidth != width || !grabber.m_luma.data || !grabber.m_chroma.data ||
          outHeight != height / static_cast<unsigned>(grabber.m_scale))
        abort();
      // Sampling may read only what the capture wrote into the planes.
      grabber.m_width = outWidth;
      grabber.m_height = outHeight;
      grabber.m_pixels = 128;
      grabber.SampleFrame(true);
    } else if (result != 1 || outWidth != 0xDEAD || outHeight != 0xBEEF) {
      abort();
    }
    if (MemoryMappings() != held)
      abort();
  }
  grabber.grabber_destroy();
  if (MemoryMappings() != 0 || mem_fd != -1)
    abort();
  return 0;
}
