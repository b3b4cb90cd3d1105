// Which pieces of physical memory a capture maps, and that it releases them: the
// mappings of /dev/mem are recorded on their way to the system.
//
// Built without large-file renaming, so that mmap and mmap64 are separate symbols here:
// a 32-bit product built with 64-bit file offsets calls mmap64.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "process.h"
#include "receiver.h"
#include "test_grabber.h"

namespace {

struct SMapping {
  int64_t address;  // physical: the offset into /dev/mem
  size_t length;
  int protection;
  int flags;
  // Lets whole vectors of mappings be compared with EXPECT_EQ; all four fields must agree.
  bool operator==(const SMapping& o) const {
    return std::tie(address, length, protection, flags) ==
           std::tie(o.address, o.length, o.protection, o.flags);
  }
};

// Only the address is printed in hex. The stream is switched back to decimal before the length, so
// 4096 reads as 4096.
std::ostream& operator<<(std::ostream& out, const SMapping& m) {
  return out << std::hex << "{0x" << m.address << std::dec << ", " << m.length << ", prot "
             << m.protection << ", flags " << m.flags << "}";
}

// Set only around grabber_begin, so mappings made during setup or by the test framework stay out
// of the lists.
bool g_recording = false;
std::vector<SMapping> g_mapped;
// Runs parallel to g_mapped: entry i is where mapping i landed, which is what munmap is later
// given.
std::vector<void*> g_mappedAt;
std::vector<void*> g_unmapped;

// Notes a successful mapping of mem_fd and hands the pointer back unchanged. Anonymous mappings
// usually carry fd -1, so without the fd >= 0 test they would match whenever mem_fd was -1 too.
void* Record(void* map, int fd, int64_t offset, size_t length, int protection, int flags) {
  if (g_recording && fd >= 0 && fd == mem_fd && map != MAP_FAILED) {
    g_mapped.push_back({offset, length, protection, flags});
    g_mappedAt.push_back(map);
  }
  return map;
}

}  // namespace

extern "C" {

// Being defined in the program with C linkage, this takes the place of the C library's mmap for
// calls that bind to the symbol, and forwards each one to the real function.
void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
  using F = void* (*)(void*, size_t, int, int, int, off_t);
  // RTLD_NEXT looks past this definition; an ordinary lookup could find this function again and
  // recurse without end. The static keeps the result, so the lookup is done once.
  static const F next = reinterpret_cast<F>(dlsym(RTLD_NEXT, "mmap"));
  return Record(next(at, length, protection, flags, fd, offset), fd, offset, length, protection,
                flags);
}

void* mmap64(void* at, size_t length, int protection, int flags, int fd, off64_t offset) noexcept {
  using F = void* (*)(void*, size_t, int, int, int, off64_t);
  static const F next = reinterpret_cast<F>(dlsym(RTLD_NEXT, "mmap64"));
  return Record(next(at, length, protection, flags, fd, offset), fd, offset, length, protection,
                flags);
}

// Unlike Record, this has no file descriptor to filter by, so while recording is on every
// unmapping is noted, whatever it belonged to.
int munmap(void* at, size_t length) noexcept {
  using F = int (*)(void*, size_t);
  static const F next = reinterpret_cast<F>(dlsym(RTLD_NEXT, "munmap"));
  if (g_recording)
    g_unmapped.push_back(at);
  return next(at, length);
}

}  // extern "C"

namespace {

const SMapping kRegisters = {0x10100000, 100, PROT_READ, MAP_SHARED};

// Holds one simulated receiver and one grabber for it. A test calls Start once and then Capture as
// often as it needs.
class CaptureMappingsTest : public testing::Test {
 protected:
  CaptureMappingsTest()
      : m_root(m_dir.File("rx")), m_redirect(m_root), m_grabber(nullptr, m_stop, true) {}

  // The body runs before the members are destroyed, so the folder and the redirection still exist
  // while the grabber shuts down.
  ~CaptureMappingsTest() override {
    g_recording = false;
    testing::internal::CaptureStdout();
    m_grabber.grabber_destroy();
    testing::internal::GetCapturedStdout();
  }

  void Start(const std::string& model) {
    SPicture picture;
    std::string error;
    ASSERT_TRUE(NewPicture(720, 576, picture, error)) << error;
    SReceiverFiles files;
    files.model = model;
    ASSERT_TRUE(CReceiver(m_root).Create(files, picture, m_layout, error)) << error;
    testing::internal::CaptureStdout();
    // Fills in m_stbType from the files just created, so it has to come after Create.
    m_grabber.detectBox();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(m_grabber.grabber_initialize(), 0);
  }

  // One capture, which must show the picture; what it mapped, each released before it
  // returned.
  std::vector<SMapping> Capture() {
    // Emptied on each call, so the result covers this capture alone and can be compared frame by
    // frame.
    g_mapped.clear();
    g_mappedAt.clear();
    g_unmapped.clear();
    g_recording = true;
    unsigned int width = 0, height = 0;
    EXPECT_EQ(m_grabber.grabber_begin(&width, &height), 0);
    g_recording = false;
    // Compares order as well as content: what was mapped first must also be released first, each
    // exactly once.
    EXPECT_EQ(g_unmapped, g_mappedAt);
    return g_mapped;
  }

  // Members are built in this order, and the constructor depends on it: m_root is derived from
  // m_dir, m_redirect takes m_root, and the grabber comes after all of them.
  CTempDir m_dir;
  std::string m_root;
  CReceiverRoot m_redirect;
  volatile bool m_stop = false;
  CTestGrabber m_grabber;
  SLayout m_layout;
};

TEST_F(CaptureMappingsTest, Brcm7400MapsThePageAt0x10C02000WithEveryCapture) {
  Start("dm8000");
  ASSERT_EQ(m_grabber.m_stbType, 2);
  const SMapping page = {0x10C02000, 4096, PROT_READ | PROT_WRITE, MAP_SHARED};
  // The second frame proves that both mappings are made anew each time and not kept from the first
  // capture.
  for (int frame = 0; frame < 2; frame++)
    EXPECT_EQ(Capture(), (std::vector<SMapping>{kRegisters, page})) << "frame " << frame;
}

TEST_F(CaptureMappingsTest, OtherBoxesMapTheirPictureWindowReadOnly) {
  Start("dm800se");
  const std::vector<SMapping> mapped = Capture();
  // Has to be fatal, since the lines below index the second element.
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_EQ(mapped[0], kRegisters);
  // Start had Create fill in m_layout, so the expected address is the one the simulated memory was
  // laid out with. The window's length is left unchecked.
  EXPECT_EQ(mapped[1].address, m_layout.lumaBase);
  EXPECT_EQ(mapped[1].protection, PROT_READ);
  EXPECT_EQ(mapped[1].flags, MAP_SHARED);
}

}  // namespace
