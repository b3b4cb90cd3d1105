#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A simulated receiver is a folder: the /proc files a receiver's kernel shows and a
// sparse dev/mem whose byte offset is the physical address. The decoder's register
// block sits at 0x10100000; the picture is striped into 128-byte-wide stripes at the
// bases the registers name.

// A picture in NV12: the luma plane, then rows of chroma pairs (Cb, Cr).
struct SPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;    // width * height
  std::vector<uint8_t> chroma;  // width * ChromaRows(height)

  static int ChromaRows(int height) { return (height + 1) / 2; }
  size_t FrameBytes() const { return luma.size() + chroma.size(); }
};

// An empty picture of that size; false, with a reason, when the size can't be striped.
bool NewPicture(int width, int height, SPicture& picture, std::string& error);
// Built-in pictures: "bars", "solid" (mid grey), "solid:Y,CB,CR", "gradient", and
// "moving", a gradient that moves on with `frame`.
bool MakePattern(const std::string& name, int frame, SPicture& picture, std::string& error);
// Reads the next frame of a raw NV12 stream into a picture of the right size already;
// false at the end of the stream.
bool ReadFrame(FILE* stream, SPicture& picture);

// Where a picture lives in the simulated memory, as the register block tells it.
struct SLayout {
  int width = 0;
  uint32_t lumaBase = 0;
  uint32_t chromaBase = 0;
  int lumaStripe = 0;    // rows of a luma stripe
  int chromaStripe = 0;  // rows of a chroma stripe
};

// Stripe heights round up to a multiple of 32 rows (1080 rows: 1088 and 544); the
// rows and columns beyond the picture hold black.
const int kPadLuma = 16;
const int kPadChroma = 128;
const uint32_t kRegisterBlock = 0x10100000;
const uint32_t kDmaBuffer = 0x0FC00000;
const uint32_t kDmaBufferSize = 0x400000;
const uint32_t kPictureMemory = 0x04000000;
const uint32_t kDmaPage = 0x10C02000;

// The box type a grabber finds for these receiver files (0 to 4); it decides whether
// the picture goes into the DMA buffer (box type 2) or into picture memory.
int SimBoxType(const std::string& model, const std::string& cpuinfo, const std::string& chipset);

// Folder and layout for a picture of that size.
SLayout PlanLayout(int width, int height, bool inDmaBuffer);

struct SReceiverFiles {
  std::string fb = "0 bcmfb\n";
  std::string model = "dm800se";
  std::string cpuinfo;  // empty: a default naming no Brcm4380 version
  std::string chipset;  // empty: the default for the model
};

// The files with the defaults filled in, as Create writes them.
SReceiverFiles Completed(const SReceiverFiles& files);

class CReceiver {
 public:
  explicit CReceiver(std::string root) : m_root(std::move(root)) {}

  // Writes the whole folder anew: the /proc files, the size files in hex, a fresh sparse
  // dev/mem with the register block and the picture.
  bool Create(const SReceiverFiles& files, const SPicture& picture, SLayout& layout,
              std::string& error);
  // Reads the layout back from the register block and the size files.
  bool ReadLayout(SLayout& layout, int& height, std::string& error) const;
  // Writes a picture of the folder's size into the memory the registers name.
  bool WritePicture(const SLayout& layout, const SPicture& picture, std::string& error) const;
  // Points the register block and the size files at a picture of that layout and
  // height, leaving the memory as it is.
  bool Describe(const SLayout& layout, int height, std::string& error) const;
  // Pokes one register field (width, luma_base, chroma_base, luma_stripe,
  // chroma_stripe: numbers) or size file (xres, yres: the text the file shall hold).
  bool Set(const std::string& name, const std::string& value, std::string& error) const;

  std::string Path(const std::string& file) const { return m_root + "/" + file; }

 private:
  bool WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes, std::string& error) const;
  bool ReadMemory(uint32_t address, std::vector<uint8_t>& bytes, std::string& error) const;

  std::string m_root;
};

// A plane in stripes: stripe s holds columns 128 s to 128 s + 127, row r of it at
// (s * stripeRows + r) * 128.
std::vector<uint8_t> StripePlane(const uint8_t* rows, int width, int height, int stripeRows,
                                 uint8_t pad);
