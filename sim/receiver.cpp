/*
 * Simulates a receiver as a directory tree: text files under proc tell the model and the picture
 * size, and dev/mem is a file in which an offset stands for a memory address. A picture's rows are
 * rearranged into stripes 128 bytes wide, written at the addresses planned for them, and a
 * register block in the same file records those addresses and the stripe heights. Creation has to
 * come first, because it makes the directories and the memory file that the other steps merely
 * open. Later calls can get the layout back from the register block and the size files, so
 * whatever was changed there by hand shows up.
 */
#include "receiver.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const int kStripe = 128;
const uint32_t kPage = 4096;
const int kMaxWidth = 8192;
// 4064 is 127 * 32; one row more would round up to 4096, which needs 13 bits.
const int kMaxHeight = 4064;  // its stripe height must fit the 12-bit register field

// For values from 0 up: 1080 rows in multiples of 32 become 1088, and 1088 stays.
int RoundUp(int value, int multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Added in 64 bits, so the sum doesn't wrap before it is narrowed. One byte takes a page of 4096,
// and 4096 bytes take no more.
uint32_t RoundUpPage(uint64_t value) {
  return static_cast<uint32_t>((value + kPage - 1) / kPage * kPage);
}

bool ContainsNoCase(const std::string& text, const char* what) {
  return strcasestr(text.c_str(), what) != nullptr;
}

// An empty text stays empty instead of becoming a blank line.
std::string WithNewline(const std::string& text) {
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the test, since buffered text may reach the disk only now and a full disk would
  // show here.
  out.close();
  if (!out) {
    error = "can't write " + path;
    return false;
  }
  return true;
}

bool MakeDirs(const std::string& path, std::string& error) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    // Takes one level more each turn: "/tmp/box/dev" gives "/tmp", then "/tmp/box". When no slash
    // is left, npos makes substr return the whole path, and the loop ends after it.
    const std::string part = path.substr(0, slash);
    // A level that exists already is fine, so creating the same tree twice works.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "can't create " + part + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  // strtoull would accept a minus sign and wrap the number round, so it is refused beforehand.
  if (text.empty() || text[0] == '-')
    return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes the base from the text: "0x10" is 16, "010" is 8 and "10" is ten.
  const unsigned long long parsed = strtoull(text.c_str(), &end, 0);
  // Catches overflow, anything left behind the number and values above the field's limit; `value`
  // is then left alone.
  if (errno != 0 || *end != '\0' || parsed > limit)
    return false;
  value = parsed;
  return true;
}

// Low byte first, whatever the order of the host: 0x1234 is stored as 34 12. Going byte by byte
// also allows the odd offsets of the stripe fields.
void Put16(std::vector<uint8_t>& block, int offset, uint32_t value) {
  block[offset] = static_cast<uint8_t>(value);
  block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& block, int offset, uint32_t value) {
  for (int i = 0; i < 4; i++)
    block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get16(const std::vector<uint8_t>& block, int offset) {
  return block[offset] | block[offset + 1] << 8;
}

// Get16 returns an unsigned value, so shifting the upper half into bit 31 doesn't involve a sign.
uint32_t Get32(const std::vector<uint8_t>& block, int offset) {
  return Get16(block, offset) | Get16(block, offset + 2) << 16;
}

// Register block offsets the decoder fills in.
const int kRegWidth = 0x14;
const int kRegLumaBase = 0x1C;
const int kRegChromaBase = 0x20;
// The field covers bytes 0x27 and 0x28, with the stripe height in its upper 12 bits.
const int kRegLumaStripe = 0x27;
const int kRegChromaStripe = 0x2B;
const int kRegBlockSize = 100;

// Bytes that belong to no field stay zero.
std::vector<uint8_t> RegisterBlock(const SLayout& layout) {
  std::vector<uint8_t> block(kRegBlockSize, 0);
  Put16(block, kRegWidth, static_cast<uint32_t>(layout.width));
  Put32(block, kRegLumaBase, layout.lumaBase);
  Put32(block, kRegChromaBase, layout.chromaBase);
  // The height moves past the four low bits: 1088 is 0x440, kept as 0x4400.
  Put16(block, kRegLumaStripe, static_cast<uint32_t>(layout.lumaStripe) << 4);
  Put16(block, kRegChromaStripe, static_cast<uint32_t>(layout.chromaStripe) << 4);
  return block;
}

// Colours the columns from x0 up to but not including x1, over the full height. One Cb, Cr pair
// serves two columns, so an odd x0 steps back to the pair it shares: in a picture 58 wide the
// second bar starts at column 7 and its chroma at 6. Bars drawn from left to right thus leave a
// shared pair with the colour of the right one.
void Fill(SPicture& picture, int x0, int x1, uint8_t y, uint8_t cb, uint8_t cr) {
  for (int row = 0; row < picture.height; row++)
    for (int x = x0; x < x1; x++)
      picture.luma[static_cast<size_t>(row) * picture.width + x] = y;
  for (int row = 0; row < SPicture::ChromaRows(picture.height); row++)
    for (int x = x0 & ~1; x < x1; x += 2) {
      uint8_t* pair = &picture.chroma[static_cast<size_t>(row) * picture.width + x];
      pair[0] = cb;
      pair[1] = cr;
    }
}

}  // namespace

// The width must be even because a chroma pair spans two columns. The planes start out filled with
// the padding values, and a refused size leaves the picture as it was.
bool NewPicture(int width, int height, SPicture& picture, std::string& error) {
  if (width < 2 || width > kMaxWidth || width % 2 != 0 || height < 1 || height > kMaxHeight) {
    error = "the picture size must be an even width of 2 to " + std::to_string(kMaxWidth) +
            " and a height of 1 to " + std::to_string(kMaxHeight);
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.luma.assign(static_cast<size_t>(width) * height, kPadLuma);
  picture.chroma.assign(static_cast<size_t>(width) * SPicture::ChromaRows(height), kPadChroma);
  return true;
}

// Draws into a picture that NewPicture has sized. `frame` matters to "moving" alone; the other
// patterns are the same for any frame.
bool MakePattern(const std::string& name, int frame, SPicture& picture, std::string& error) {
  const int w = picture.width, h = picture.height;
  if (name == "bars") {
    // White, yellow, cyan, green, magenta, red, blue, black.
    static const uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146},  {170, 166, 16},
                                       {145, 54, 34},   {106, 202, 222}, {81, 90, 240},
                                       {41, 240, 110},  {16, 128, 128}};
    // Edges come from the product and not from a rounded bar width, so the bars meet and the last
    // one ends at w: a width of 10 gives 0, 1, 2, 3, 5, 6, 7, 8, 10. Below 8 columns some bars are
    // empty.
    for (int i = 0; i < 8; i++)
      Fill(picture, w * i / 8, w * (i + 1) / 8, bars[i][0], bars[i][1], bars[i][2]);
    return true;
  }
  if (name == "solid") {
    Fill(picture, 0, w, 126, 128, 128);
    return true;
  }
  if (name.compare(0, 6, "solid:") == 0) {
    unsigned y, cb, cr;
    char tail;
    // The trailing %c finds leftovers: "1,2,3" yields three values, but "1,2,3x" yields four and
    // is refused.
    if (sscanf(name.c_str() + 6, "%u,%u,%u%c", &y, &cb, &cr, &tail) != 3 || y > 255 || cb > 255 ||
        cr > 255) {
      error = "solid:Y,CB,CR takes three numbers 0 to 255";
      return false;
    }
    Fill(picture, 0, w, static_cast<uint8_t>(y), static_cast<uint8_t>(cb),
         static_cast<uint8_t>(cr));
    return true;
  }
  if (name == "gradient" || name == "moving") {
    // Moves the ramps by 8 steps a frame; the luma ramp of 220 steps is back where it began after
    // 55 frames.
    const int shift = name == "moving" ? frame * 8 : 0;
    // Luma rises from left to right and wraps within 16 to 235. At column 640 of 1280 it is 16 +
    // 110 = 126, and one frame into "moving" it is 134.
    for (int row = 0; row < h; row++)
      for (int x = 0; x < w; x++)
        picture.luma[static_cast<size_t>(row) * w + x] =
            static_cast<uint8_t>(16 + (x * 220 / w + shift) % 220);
    for (int row = 0; row < SPicture::ChromaRows(h); row++)
      for (int x = 0; x < w; x += 2) {
        uint8_t* pair = &picture.chroma[static_cast<size_t>(row) * w + x];
        // A chroma row stands for two picture rows, so the upper one sets its colour. Cb rises by
        // the amount that Cr falls, and the two add up to 256.
        const int y = 2 * row;
        pair[0] = static_cast<uint8_t>(16 + (y * 224 / h + shift) % 225);
        pair[1] = static_cast<uint8_t>(240 - (y * 224 / h + shift) % 225);
      }
    return true;
  }
  error = "unknown pattern " + name + " (bars, solid, solid:Y,CB,CR, gradient, moving)";
  return false;
}

// Expects the whole luma plane and then the chroma plane, without a header, in the sizes
// NewPicture set. The end of the stream or a short frame gives false, with the picture perhaps
// partly overwritten.
bool ReadFrame(FILE* stream, SPicture& picture) {
  return fread(picture.luma.data(), 1, picture.luma.size(), stream) == picture.luma.size() &&
         fread(picture.chroma.data(), 1, picture.chroma.size(), stream) == picture.chroma.size();
}

// The model sets the type, the processor line refines it for the dm800, and the chipset can still
// turn a 2 into a 3. A model not listed gives 0. Create relies on the result to choose where the
// picture lies.
int SimBoxType(const std::string& modelFile, const std::string& cpuinfo,
               const std::string& chipset) {
  // Cut at the line end, so a name compares equal with or without the newline that Completed adds.
  std::string model = modelFile.substr(0, modelFile.find_first_of("\r\n"));
  int type = 0;
  if (model == "dm8000") {
    type = 2;
  } else if (model == "dm800") {
    type = 1;
    std::istringstream lines(cpuinfo);
    // The first line naming either revision decides; without one the type stays 1.
    for (std::string line; std::getline(lines, line);) {
      if (ContainsNoCase(line, "Brcm4380 V4.2")) {
        type = 2;
        break;
      }
      if (ContainsNoCase(line, "Brcm4380 V4.4")) {
        type = 4;
        break;
      }
    }
  } else if (model == "dm500hd" || model == "dm800se" || model == "dm7020hd") {
    type = 3;
  }
  // Comes last, as it applies to a 2 from the model and from the processor line alike: a dm8000
  // with this chipset ends up as 3.
  if (type == 2 && ContainsNoCase(chipset, "7405(with 3D)"))
    type = 3;
  return type;
}

// Puts the chroma plane right behind the luma plane. For 1920 by 1080 there are 15 stripes of 1088
// rows, so chroma starts 15 * 1088 * 128 = 2088960 bytes after luma. As stripe heights are
// multiples of 32 and 32 * 128 is a page, each stripe fills whole pages.
SLayout PlanLayout(int width, int height, bool inDmaBuffer) {
  SLayout layout;
  layout.width = width;
  layout.lumaStripe = RoundUp(height, 32);
  layout.chromaStripe = RoundUp(SPicture::ChromaRows(height), 32);
  const uint64_t stripes = static_cast<uint64_t>((width + kStripe - 1) / kStripe);
  layout.lumaBase = inDmaBuffer ? kDmaBuffer : kPictureMemory;
  layout.chromaBase = layout.lumaBase + RoundUpPage(stripes * layout.lumaStripe * kStripe);
  return layout;
}

// Stores a plane stripe by stripe, each stripe being 128-byte pieces of successive rows. The byte
// of column x in row r lands at (x / 128 * stripeRows + r) * 128 + x % 128: with 1088 stripe rows,
// column 130 of row 2 goes to 1090 * 128 + 2 = 139522. What no row covers keeps `pad`.
std::vector<uint8_t> StripePlane(const uint8_t* rows, int width, int height, int stripeRows,
                                 uint8_t pad) {
  const int stripes = (width + kStripe - 1) / kStripe;
  std::vector<uint8_t> striped(static_cast<size_t>(stripes) * stripeRows * kStripe, pad);
  for (int s = 0; s < stripes; s++) {
    // The last stripe may be narrower: a width of 1000 needs 8 stripes, and the last one takes
    // 1000 - 896 = 104 bytes a row.
    const int piece = std::min(kStripe, width - s * kStripe);
    for (int r = 0; r < height && r < stripeRows; r++)
      memcpy(&striped[(static_cast<size_t>(s) * stripeRows + r) * kStripe],
             rows + static_cast<size_t>(r) * width + s * kStripe, static_cast<size_t>(piece));
  }
  return striped;
}

// Replaces just the processor and chipset texts, and these when empty; anything given is kept,
// apart from a newline added at its end.
SReceiverFiles Completed(const SReceiverFiles& given) {
  SReceiverFiles files = given;
  if (files.cpuinfo.empty())
    files.cpuinfo =
        "system type\t\t: simulated receiver\nprocessor\t\t: 0\ncpu model\t\t: MIPS32\n";
  if (files.chipset.empty()) {
    // Judged by the model alone. None of the chipsets chosen below holds the "with 3D" text, so a
    // default doesn't turn a type 2 into a 3.
    const int type = SimBoxType(files.model, "", "");
    files.chipset = type == 2                ? "7400"
                    : files.model == "dm800" ? "7401"
                    : type == 3              ? "7405"
                                             : "unknown";
  }
  // Added after the choice above, which compares the bare model name.
  files.model = WithNewline(files.model);
  files.cpuinfo = WithNewline(files.cpuinfo);
  files.chipset = WithNewline(files.chipset);
  return files;
}

// Goes from directories to text files to memory, and stops at the first failure, leaving what was
// written until then. `layout` is set before the memory is touched, so it may be filled even when
// the result is false.
bool CReceiver::Create(const SReceiverFiles& given, const SPicture& picture, SLayout& layout,
                       std::string& error) {
  if (!MakeDirs(Path("proc/stb/info"), error) || !MakeDirs(Path("proc/stb/vmpeg/0"), error) ||
      !MakeDirs(Path("dev"), error))
    return false;

  const SReceiverFiles files = Completed(given);
  if (!WriteText(Path("proc/fb"), files.fb, error) ||
      !WriteText(Path("proc/stb/info/model"), files.model, error) ||
      !WriteText(Path("proc/cpuinfo"), files.cpuinfo, error) ||
      !WriteText(Path("proc/stb/info/chipset"), files.chipset, error))
    return false;

  // Uses the completed texts, the same ones that were just written to the files, so the place of
  // the picture agrees with what they say.
  const bool inDma = SimBoxType(files.model, files.cpuinfo, files.chipset) == 2;
  layout = PlanLayout(picture.width, picture.height, inDma);
  const uint64_t stripes = static_cast<uint64_t>((picture.width + kStripe - 1) / kStripe);
  const uint64_t end = layout.chromaBase + stripes * layout.chromaStripe * kStripe;
  // Checked for type 2 alone, whose picture has to lie within the DMA buffer.
  if (inDma && end > kDmaBuffer + kDmaBufferSize) {
    error = "the picture does not fit the 4 MiB DMA buffer";
    return false;
  }

  // Sparse: only the pages written below take room on disk. An existing memory is
  // cleared in place, so a grabber that holds it open or mapped sees the new picture and
  // never a memory shorter than before.
  const std::string mem = Path("dev/mem");
  const int fd = open(mem.c_str(), O_RDWR | O_CREAT, 0644);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = "can't create " + mem + ": " + strerror(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  bool sized = status.st_size == 0 ||
               fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, status.st_size) == 0 ||
               ftruncate(fd, 0) == 0;
  // Reaches at least to the end of the page at kDmaPage, even when the picture ends below it.
  const uint64_t length = std::max<uint64_t>(RoundUpPage(end), kDmaPage + kPage);
  if (sized && static_cast<uint64_t>(status.st_size) < length)
    sized = ftruncate(fd, static_cast<off_t>(length)) == 0;
  close(fd);
  if (!sized) {
    error = "can't size " + mem;
    return false;
  }
  // Both steps open the memory without creating it, so the file has to exist by now.
  return Describe(layout, picture.height, error) && WritePicture(layout, picture, error);
}

// Rebuilds the layout from the files instead of from anything remembered, so changes made with Set
// are seen. On a refusal that comes after the block was read, `layout` and `height` already hold
// the values found.
bool CReceiver::ReadLayout(SLayout& layout, int& height, std::string& error) const {
  std::vector<uint8_t> block(kRegBlockSize);
  if (!ReadMemory(kRegisterBlock, block, error))
    return false;
  layout.width = static_cast<int>(Get16(block, kRegWidth));
  // The low eight bits are not part of the address: 0x12345 is read as 0x12300.
  layout.lumaBase = Get32(block, kRegLumaBase) & 0xFFFFFF00u;
  layout.chromaBase = Get32(block, kRegChromaBase) & 0xFFFFFF00u;
  layout.lumaStripe = static_cast<int>(Get16(block, kRegLumaStripe) >> 4);
  layout.chromaStripe = static_cast<int>(Get16(block, kRegChromaStripe) >> 4);

  unsigned xres = 0, yres = 0;
  std::ifstream x(Path("proc/stb/vmpeg/0/xres")), y(Path("proc/stb/vmpeg/0/yres"));
  // The size files are hexadecimal, as Describe writes them: 1280 is "500".
  x >> std::hex >> xres;
  y >> std::hex >> yres;
  height = static_cast<int>(yres);
  // A missing or unreadable size file fails here too. The width must agree in both places, and a
  // stripe has to hold at least the rows of its plane, or the last rows would have no place.
  if (!x || !y || static_cast<int>(xres) != layout.width || yres < 1 ||
      layout.lumaStripe < height || layout.chromaStripe < SPicture::ChromaRows(height)) {
    error = "the register block and the size files do not describe one picture";
    return false;
  }
  return true;
}

// Takes the addresses and stripe heights from the layout but the size from the picture, so the two
// must belong together; layout.width is not looked at. Chroma goes through the same striping as
// luma, since a row of Cb, Cr pairs is as many bytes wide as a luma row.
bool CReceiver::WritePicture(const SLayout& layout, const SPicture& picture,
                             std::string& error) const {
  return WriteMemory(layout.lumaBase,
                     StripePlane(picture.luma.data(), picture.width, picture.height,
                                 layout.lumaStripe, kPadLuma),
                     error) &&
         WriteMemory(
             layout.chromaBase,
             StripePlane(picture.chroma.data(), picture.width, SPicture::ChromaRows(picture.height),
                         layout.chromaStripe, kPadChroma),
             error);
}

// Publishes the layout in the three places ReadLayout compares. The comma expressions fill `size`
// and then pass it on; && finishes the first file before the buffer is used again.
bool CReceiver::Describe(const SLayout& layout, int height, std::string& error) const {
  char size[16];
  return WriteMemory(kRegisterBlock, RegisterBlock(layout), error) &&
         WriteText(Path("proc/stb/vmpeg/0/xres"),
                   (snprintf(size, sizeof size, "%x\n", layout.width), size), error) &&
         WriteText(Path("proc/stb/vmpeg/0/yres"),
                   (snprintf(size, sizeof size, "%x\n", height), size), error);
}

// Changes one value and doesn't compare it with the others, so a set that contradicts itself can
// be made, which ReadLayout then refuses. The two size texts are written as given, without being
// parsed, and so need to be hexadecimal to be read back as meant.
bool CReceiver::Set(const std::string& name, const std::string& value, std::string& error) const {
  if (name == "xres" || name == "yres")
    return WriteText(Path("proc/stb/vmpeg/0/" + name), WithNewline(value), error);

  struct SField {
    const char* name;
    int offset;
    uint64_t limit;
    int shift;
    int bytes;
  };
  // Name, offset, largest value, shift and width in bytes. The stripe heights stop at 4095 because
  // 12 bits are left above the shift of 4.
  static const SField fields[] = {{"width", kRegWidth, 0xFFFF, 0, 2},
                                  {"luma_base", kRegLumaBase, 0xFFFFFFFF, 0, 4},
                                  {"chroma_base", kRegChromaBase, 0xFFFFFFFF, 0, 4},
                                  {"luma_stripe", kRegLumaStripe, 4095, 4, 2},
                                  {"chroma_stripe", kRegChromaStripe, 4095, 4, 2}};
  for (const SField& field : fields) {
    if (name != field.name)
      continue;
    uint64_t number;
    if (!ParseNumber(value, field.limit, number)) {
      error = name + " takes a number from 0 to " + std::to_string(field.limit);
      return false;
    }
    // The whole block is read, changed in one field and written back, so the other fields keep
    // what they hold.
    std::vector<uint8_t> block(kRegBlockSize);
    if (!ReadMemory(kRegisterBlock, block, error))
      return false;
    // For a stripe height the shift also clears the four low bits of the field.
    const uint32_t stored = static_cast<uint32_t>(number) << field.shift;
    field.bytes == 2 ? Put16(block, field.offset, stored) : Put32(block, field.offset, stored);
    return WriteMemory(kRegisterBlock, block, error);
  }
  error = "unknown register " + name +
          " (width, luma_base, chroma_base, luma_stripe, chroma_stripe, xres, yres)";
  return false;
}

// Uses the address as the offset in the file. A write cut short counts as a failure, and some of
// the bytes may then be in place.
bool CReceiver::WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes,
                            std::string& error) const {
  const std::string mem = Path("dev/mem");
  const int fd = open(mem.c_str(), O_WRONLY);
  bool ok = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(address)) ==
                           static_cast<ssize_t>(bytes.size());
  if (fd >= 0)
    close(fd);
  if (!ok)
    error = "can't write " + mem;
  return ok;
}

// Reads as many bytes as the vector already holds, so the caller sizes it first. Reaching the end
// of the file early is a failure, not a shorter result.
bool CReceiver::ReadMemory(uint32_t address, std::vector<uint8_t>& bytes,
                           std::string& error) const {
  const std::string mem = Path("dev/mem");
  const int fd = open(mem.c_str(), O_RDONLY);
  bool ok = fd >= 0 && pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(address)) ==
                           static_cast<ssize_t>(bytes.size());
  if (fd >= 0)
    close(fd);
  if (!ok)
    error = "can't read the register block from " + mem;
  return ok;
}
