#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grabber-base.h"
#include "grabber-hw.h"
#include "grabber-pixels.h"

int mem_fd = -1;
uint8_t* mem_spare = nullptr;

namespace {

const int64_t kRegisterBlock = 0x10100000;
const uint64_t kRegisterBlockLength = 100;
const int64_t kDmaBuffer = 0x0FC00000;
const uint64_t kDmaBufferLength = 0x400000;
const int64_t kDmaPage = 0x10C02000;
const uint64_t kDmaPageLength = 4096;
// The decoder's pictures lie in the lower 256 MiB of physical memory, which the DMA
// buffer closes off; the chip's registers begin there. A window reaching further would
// read registers, or memory that isn't there.
const int64_t kPictureMemoryEnd = 0x10000000;
// The planes of the largest picture these decoders show, 1920x1088, take 3 MiB: a window
// longer than this can only come from a bad register value.
const int64_t kMaxWindowLength = 16 << 20;

// A size file holds a number and a line end; what a number can be preceded by fits too.
const size_t kNumberFileBytes = 64;

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// What scanf's "%x" reads on the receiver, without its cost every frame: blanks, a sign,
// a 0x, hexadecimal digits. A value beyond 32 bits is all ones, whatever the sign.
bool ScanHex(const char* text, unsigned int& value) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    text++;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    text++;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text += 2;
    if (HexDigit(*text) < 0) {  // the 0 alone
      value = 0;
      return true;
    }
  } else if (HexDigit(*text) < 0) {
    return false;
  }
  uint64_t number = 0;
  bool overflow = false;
  for (int digit; (digit = HexDigit(*text)) >= 0; text++) {
    number = number * 16 + static_cast<unsigned int>(digit);
    if (number > 0xFFFFFFFFu) {
      overflow = true;
      number = 0xFFFFFFFFu;
    }
  }
  if (overflow)
    value = 0xFFFFFFFFu;
  else
    value = negative ? 0u - static_cast<unsigned int>(number) : static_cast<unsigned int>(number);
  return true;
}

struct SRegisters {
  unsigned int width;
  int lumaBase;
  int chromaBase;
  int lumaStripe;
  int chromaStripe;
};

SRegisters ReadRegisters(const volatile uint8_t* block) {
  auto byte = [block](int offset) { return static_cast<uint32_t>(block[offset]); };
  auto word = [&byte](int offset) {
    return byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16 | byte(offset + 3) << 24;
  };
  SRegisters r;
  r.width = byte(0x14) | byte(0x15) << 8;
  r.lumaBase = static_cast<int>(word(0x1C) & 0xFFFFFF00u);
  r.chromaBase = static_cast<int>(word(0x20) & 0xFFFFFF00u);
  r.lumaStripe = static_cast<int>((byte(0x27) | byte(0x28) << 8) >> 4);
  r.chromaStripe = static_cast<int>((byte(0x2B) | byte(0x2C) << 8) >> 4);
  return r;
}

// Where the walk through the stripes reads and how many rows it writes per pass.
struct SWalk {
  int64_t passes;
  int64_t lastPiece;
  int64_t lumaRows;
  int64_t chromaRows;
  int64_t lumaEnd;    // one past the last byte read, from the start of the window
  int64_t chromaEnd;  // the same for the chroma reads; 0 when there are none
};

// Sizes of at most 31 bits: their quotients are taken in 32 bits, which on the receiver
// is one instruction where 64 bits are a call into the C runtime.
SWalk PlanWalk(int width, int lumaStripe, int chromaStripe, int scale, int64_t chromaOffset) {
  const uint32_t stripe = kStripeWidth, k = static_cast<uint32_t>(scale);
  SWalk walk;
  walk.passes = (static_cast<uint32_t>(width) + stripe - 1) / stripe;
  walk.lastPiece = width - kStripeWidth * (walk.passes - 1);
  walk.lumaRows = (static_cast<uint32_t>(lumaStripe) + k - 1) / k;
  walk.chromaRows =
      std::min<int64_t>((static_cast<uint32_t>(chromaStripe) + k - 1) / k, walk.lumaRows);
  const int64_t step = scale * kStripeWidth;
  walk.lumaEnd = (walk.passes * walk.lumaRows - 1) * step + walk.lastPiece;
  walk.chromaEnd = walk.chromaRows > 0
                       ? chromaOffset + (walk.passes * walk.chromaRows - 1) * step + walk.lastPiece
                       : 0;
  return walk;
}

}  // namespace

void CGrabber::createBitmap(_Bitmap* bitmap, int width, int height) {
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = width;
  // A size the system cannot allocate leaves the plane without data.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  bitmap->data = width > 0 && height > 0 && bytes <= SIZE_MAX
                     ? static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)))
                     : nullptr;
}

void CGrabber::destroyBitmap(_Bitmap* bitmap) {
  if (!bitmap->data)
    return;
  free(bitmap->data);
  bitmap->stride = -1;
  bitmap->data = nullptr;
}

void CGrabber::createBitmaps(int width, int height) {
  createBitmap(&m_luma, width, height);
  createBitmap(&m_chroma, width, height / 2 + height % 2);  // (height + 1) / 2
}

void CGrabber::destroyBitmaps() {
  destroyBitmap(&m_chroma);
  destroyBitmap(&m_luma);
}

int CGrabber::hexFromFile(const char* path) {
  char text[kNumberFileBytes];
  unsigned int value;
  if (ReadReceiverFile(path, text, sizeof text) < 0 || !ScanHex(text, value))
    return -1;
  return static_cast<int>(value);
}

int CGrabber::intFromFile(const char* path) {
  char text[kNumberFileBytes];
  int value;
  if (ReadReceiverFile(path, text, sizeof text) < 0 || sscanf(text, "%d", &value) != 1)
    return -1;
  return value;
}

int CGrabber::UpdateDimensions() {
  m_yres = hexFromFile("/proc/stb/vmpeg/0/yres");
  m_xres = hexFromFile("/proc/stb/vmpeg/0/xres");
  return 0;
}

int CGrabber::grabber_initialize() {
  m_luma = _Bitmap{};
  m_chroma = _Bitmap{};

  mem_fd = OpenPhysicalMemory();
  if (mem_fd < 0) {
    m_error = std::string("/dev/mem: ") + strerror(errno);
    fprintf(stderr, "Can't open /dev/mem \n");
    return 1;
  }
  if (m_stbType == 2) {
    mem_spare = MapPhysical(mem_fd, kDmaBuffer, kDmaBufferLength, true);
    if (!mem_spare) {
      m_error = std::string("/dev/mem: DMA buffer: ") + strerror(errno);
      fprintf(stderr, "Mainmemory: <Memmapping failed> DMA buffer\n");
      return 1;
    }
  }
  return 0;
}

int CGrabber::grabber_begin(unsigned int* width, unsigned int* height) {
  UpdateDimensions();

  const int h = hexFromFile("/proc/stb/vmpeg/0/yres");
  const int w = hexFromFile("/proc/stb/vmpeg/0/xres");
  if (h <= 0 || w <= 0)
    return 1;

  uint8_t* block = MapPhysical(mem_fd, kRegisterBlock, kRegisterBlockLength, false);
  if (!block)
    return 1;
  const SRegisters reg = ReadRegisters(block);
  UnmapPhysical(block, kRegisterBlockLength);

  if (h >= 1001) {
    m_scale = 32;
    m_timeshift = 135;
  } else if (h >= 601) {
    m_scale = 16;
    m_timeshift = 125;
  } else if (h >= 391) {
    m_scale = 8;
    m_timeshift = 115;
  } else {
    m_scale = 4;
    m_timeshift = 100;
  }

  // A plane that could not be allocated before is tried again.
  if (h != m_luma.height || w != m_luma.width || !m_luma.data || !m_chroma.data) {
    destroyBitmaps();
    createBitmaps(w, h);
  }
  if (!m_luma.data || !m_chroma.data)
    return 1;

  if (reg.lumaBase == 0 || reg.chromaBase == 0 || reg.lumaBase >= reg.chromaBase ||
      reg.width != static_cast<unsigned int>(w) || reg.lumaStripe < h)
    return 1;

  const int64_t chromaOffset = static_cast<int64_t>(reg.chromaBase) - reg.lumaBase;
  const SWalk walk = PlanWalk(w, reg.lumaStripe, reg.chromaStripe, m_scale, chromaOffset);
  // Sampling reads the luma rows below H / k (row 0 when there are none) and the chroma
  // rows that go with them; a pass must write all of those.
  const int64_t sampledChromaRows = (std::max(h / m_scale, 1) + 1) / 2;
  // Every byte read must lie inside the window, every row written inside its plane, and
  // every row sampled must have been written.
  auto fits = [&walk, sampledChromaRows, this](int64_t windowLength) {
    return walk.lumaEnd <= windowLength && walk.chromaEnd <= windowLength &&
           walk.lumaRows <= m_luma.height && walk.chromaRows <= m_chroma.height &&
           walk.chromaRows >= sampledChromaRows;
  };

  uint64_t windowLength = 0;
  uint8_t* page = nullptr;
  if (m_stbType == 1 || m_stbType == 3) {
    // Exactly what the walk reads, within what a picture can need and picture memory.
    windowLength = static_cast<uint64_t>(std::max(walk.lumaEnd, walk.chromaEnd));
    if (!fits(kMaxWindowLength) || reg.lumaBase < 0 ||
        reg.lumaBase + static_cast<int64_t>(windowLength) > kPictureMemoryEnd)
      return 1;
    m_videoMap = MapPhysical(mem_fd, reg.lumaBase, windowLength, false);
    if (!m_videoMap)
      return 1;
  } else if (m_stbType == 2) {
    if (!mem_spare)
      return 1;
    page = MapPhysical(mem_fd, kDmaPage, kDmaPageLength, true);
    if (!page)
      return 1;
    if (!fits(static_cast<int64_t>(kDmaBufferLength))) {
      UnmapPhysical(page, kDmaPageLength);
      return 1;
    }
    m_videoMap = mem_spare;
  } else {
    // No picture window is known for this chip.
    return 1;
  }

  // The source offsets run on from stripe to stripe and are never reset.
  const size_t step = static_cast<size_t>(m_scale) * kStripeWidth;
  size_t lumaSource = 0;
  size_t chromaSource = static_cast<size_t>(chromaOffset);
  // Every row starts word-aligned when the window, the chroma offset and the width are.
  const bool aligned =
      ((reinterpret_cast<uintptr_t>(m_videoMap) | chromaSource | w |
        reinterpret_cast<uintptr_t>(m_luma.data) | reinterpret_cast<uintptr_t>(m_chroma.data)) &
       3) == 0;
  for (int x = 0; x < w; x += kStripeWidth) {
    const size_t piece = static_cast<size_t>(std::min(kStripeWidth, w - x));
    const bool words = aligned && piece == kStripeWidth;
    size_t destination = static_cast<size_t>(x);
    for (int r = 0; r < reg.lumaStripe; r += m_scale) {
      if (words)
        CopyStripeRow(m_luma.data + destination, m_videoMap + lumaSource);
      else
        memcpy(m_luma.data + destination, m_videoMap + lumaSource, piece);
      lumaSource += step;
      if (r < reg.chromaStripe) {
        if (words)
          CopyStripeRow(m_chroma.data + destination, m_videoMap + chromaSource);
        else
          memcpy(m_chroma.data + destination, m_videoMap + chromaSource, piece);
        chromaSource += step;
      }
      destination += static_cast<size_t>(w);
    }
  }

  *width = static_cast<unsigned int>(w);
  *height = static_cast<unsigned int>(h / m_scale);

  if (page)
    UnmapPhysical(page, kDmaPageLength);
  if (m_stbType == 1 || m_stbType == 3) {
    UnmapPhysical(m_videoMap, windowLength);
    m_videoMap = nullptr;
  }
  return 0;
}

int CGrabber::grabber_destroy() {
  printf("\n- Destroy grabber and clean memory...\n");
  destroyBitmaps();
  if (mem_fd >= 0) {
    ClosePhysicalMemory(mem_fd);
    mem_fd = -1;
  }
  if (m_stbType == 2 && mem_spare) {
    UnmapPhysical(mem_spare, kDmaBufferLength);
    mem_spare = nullptr;
  }
  return 0;
}
