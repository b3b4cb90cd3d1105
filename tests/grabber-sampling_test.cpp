// Colour conversion and the delay ring, on a grabber object with hand-made planes and a
// recording stand-in for the library's addpixelxy.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "grabber-getimage.h"
#include "halovane-lib.h"

namespace {

struct SCell {
  int x, y, r, g, b;
  bool operator==(const SCell& o) const {
    return x == o.x && y == o.y && r == o.r && g == o.g && b == o.b;
  }
};

std::ostream& operator<<(std::ostream& out, const SCell& c) {
  return out << "(" << c.x << "," << c.y << ")=" << c.r << "," << c.g << "," << c.b;
}

std::vector<SCell> g_handed;

void RecordPixel(void*, int x, int y, int* rgb) {
  g_handed.push_back({x, y, rgb[0], rgb[1], rgb[2]});
}

class SamplingTest : public testing::Test {
 protected:
  void SetUp() override {
    g_handed.clear();
    halovane_addpixelxy = RecordPixel;
    m_grabber = std::make_unique<CGrabberXGetImage>(nullptr, m_stop, true);
  }

  // A picture of width w whose luma and chroma bytes the test sets.
  void Planes(int w, int h) {
    m_lumaBytes.assign(static_cast<size_t>(w * h), 0);
    m_chromaBytes.assign(static_cast<size_t>(w * ((h + 1) / 2)), 128);
    m_grabber->m_luma.data = m_lumaBytes.data();
    m_grabber->m_chroma.data = m_chromaBytes.data();
    m_grabber->m_width = static_cast<unsigned int>(w);
  }

  void TearDown() override {
    m_grabber->m_luma.data = nullptr;
    m_grabber->m_chroma.data = nullptr;
  }

  volatile bool m_stop = false;
  std::unique_ptr<CGrabberXGetImage> m_grabber;
  std::vector<uint8_t> m_lumaBytes, m_chromaBytes;
};

struct SColorCase {
  int luma, c0, c1;
  int rgb;
};

std::ostream& operator<<(std::ostream& out, const SColorCase& c) {
  return out << "L" << c.luma << " C0 " << c.c0 << " C1 " << c.c1;
}

class CalcColorTest : public SamplingTest, public testing::WithParamInterface<SColorCase> {};

TEST_P(CalcColorTest, ConvertsInFixedPoint) {
  const SColorCase& c = GetParam();
  Planes(4, 4);
  m_lumaBytes[1 * 4 + 3] = static_cast<uint8_t>(c.luma);  // row 1, column 3
  m_chromaBytes[0 * 4 + 2] = static_cast<uint8_t>(c.c0);  // its pair starts at column 2
  m_chromaBytes[0 * 4 + 3] = static_cast<uint8_t>(c.c1);
  EXPECT_EQ(m_grabber->CalcColor(3, 1), c.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalcColorTest,
    testing::Values(SColorCase{16, 255, 255, 0}, SColorCase{0, 0, 0, 0},
                    SColorCase{17, 128, 128, 0x010101}, SColorCase{126, 128, 128, 0x808080},
                    SColorCase{235, 128, 128, 0xFEFEFE}, SColorCase{255, 128, 128, 0xFFFFFF},
                    SColorCase{81, 90, 240, (255 << 16) | (62 << 8) | 15},
                    SColorCase{81, 240, 90, 254},
                    // green takes 3202 with the second byte: 3203 would give 31
                    SColorCase{67, 128, 198, (200 << 16) | (32 << 8) | 59}));

TEST_F(SamplingTest, NeighboursShareTheirChromaPair) {
  Planes(4, 4);
  m_lumaBytes.assign(16, 126);
  m_chromaBytes[0] = 200;
  m_chromaBytes[1] = 60;
  const int color = m_grabber->CalcColor(0, 0);
  EXPECT_NE(color, 0x808080);
  EXPECT_EQ(m_grabber->CalcColor(1, 0), color);
  EXPECT_EQ(m_grabber->CalcColor(0, 1), color);
  EXPECT_EQ(m_grabber->CalcColor(1, 1), color);
  EXPECT_EQ(m_grabber->CalcColor(0, 2), 0x808080);  // the next chroma row
}

TEST_F(SamplingTest, PairCutOffByAnOddWidthTakesItsMissingByteAsNeutral) {
  for (int w : {1, 3, 5}) {
    Planes(w, 1);
    m_lumaBytes.assign(m_lumaBytes.size(), 126);
    // The byte after the row, past the plane (the next row's first byte on other rows).
    m_chromaBytes.push_back(255);
    m_grabber->m_chroma.data = m_chromaBytes.data();
    EXPECT_EQ(m_grabber->CalcColor(w - 1, 0), 0x808080) << "width " << w;
    m_chromaBytes[w - 1] = 240;  // the half that is there still counts
    EXPECT_EQ(m_grabber->CalcColor(w - 1, 0) & 0xFF, 255) << "width " << w;
  }
}

TEST_F(SamplingTest, SamplesColumnByColumnAtTheScaledPoints) {
  Planes(5, 3);
  m_grabber->m_height = 3;
  m_grabber->m_pixels = 4;
  m_grabber->m_timeshift = 1;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++)
      m_lumaBytes[static_cast<size_t>(y * 5 + x)] = 20 + 40 * y + 7 * x;

  m_grabber->SampleFrame(true);
  std::vector<SCell> expected;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const int color = m_grabber->CalcColor(i * 5 / 4, j * 3 / 4);
      expected.push_back({i, j, color >> 16, (color >> 8) & 255, color & 255});
    }
  }
  EXPECT_EQ(g_handed, expected);
  EXPECT_EQ(g_handed[5], (SCell{1, 1, expected[5].r, expected[5].r, expected[5].r}));

  g_handed.clear();
  m_grabber->SampleFrame(false);
  ASSERT_EQ(g_handed.size(), 16u);
  for (int k = 0; k < 16; k++)
    EXPECT_EQ(g_handed[k], (SCell{k / 4, k % 4, 0, 0, 0}));
}

// Every cell of a frame is the colour CalcColor gives at its sample point, for grids
// finer and coarser than the picture, and for odd widths whose last column's chroma pair
// is cut in half (the byte after each row is poisoned).
TEST_F(SamplingTest, EveryCellIsTheColourAtItsSamplePoint) {
  std::mt19937 random(4);
  m_grabber->m_timeshift = 1;
  for (int w : {1, 2, 5, 8, 33}) {
    for (int h : {1, 3, 8, 33}) {
      for (int n : {1, 4, 5, 32, 128}) {
        Planes(w, h);
        for (uint8_t& b : m_lumaBytes)
          b = static_cast<uint8_t>(random());
        for (uint8_t& b : m_chromaBytes)
          b = static_cast<uint8_t>(random());
        m_chromaBytes.push_back(255);
        m_grabber->m_chroma.data = m_chromaBytes.data();
        m_grabber->m_height = static_cast<unsigned int>(h);
        m_grabber->m_pixels = n;
        g_handed.clear();
        m_grabber->SampleFrame(true);
        ASSERT_EQ(g_handed.size(), static_cast<size_t>(n * n));
        int wrong = 0;
        for (int i = 0; i < n; i++) {
          for (int j = 0; j < n; j++) {
            const int color = m_grabber->CalcColor(i * w / n, j * h / n);
            wrong +=
                !(g_handed[i * n + j] == SCell{i, j, color >> 16, (color >> 8) & 255, color & 255});
          }
        }
        EXPECT_EQ(wrong, 0) << w << "x" << h << " N " << n;
      }
    }
  }
}

// The delay ring as a four-dimensional array, step by step as the grabber is meant to
// run it; the compact ring must hand the library exactly the same cells.
struct SReferenceRing {
  std::vector<uint8_t> ring = std::vector<uint8_t>(3u * 128 * 128 * 256, 0);
  uint8_t slotX[256] = {}, slotY[256] = {};
  uint8_t writeSlot = 0;

  uint8_t& At(int c, int x, int y, int s) {
    return ring[((static_cast<size_t>(c) * 128 + x) * 128 + y) * 256 + s];
  }

  SCell Step(int i, int j, int color, uint8_t timeshift) {
    const uint8_t w = writeSlot;
    const uint8_t s = static_cast<uint8_t>(w + 1 - timeshift);
    slotY[w] = static_cast<uint8_t>(j);
    slotX[w] = static_cast<uint8_t>(i);
    const int xs = slotX[s], ys = slotY[s];
    At(0, i, j, w) = static_cast<uint8_t>(color >> 16);
    At(1, i, j, w) = static_cast<uint8_t>(color >> 8);
    At(2, i, j, w) = static_cast<uint8_t>(color);
    SCell out{xs, ys, At(0, xs, ys, s), At(1, xs, ys, s), At(2, xs, ys, s)};
    writeSlot = static_cast<uint8_t>(w + 1);
    return out;
  }
};

TEST_F(SamplingTest, CompactRingHandsOverWhatTheFullRingWould) {
  auto reference = std::make_unique<SReferenceRing>();
  std::mt19937 random(20261222);
  std::vector<SCell> expected;
  const uint8_t delays[] = {0, 1, 2, 100, 115, 125, 135, 255};

  for (int frame = 0; frame < 300; frame++) {
    // Delays change between frames, sometimes to any value at all.
    const uint8_t timeshift =
        frame % 7 == 0 ? static_cast<uint8_t>(random()) : delays[random() % 8];
    m_grabber->m_timeshift = timeshift;
    const int n = 1 + static_cast<int>(random() % 128);
    const int cells = static_cast<int>(random() % 600);
    for (int c = 0; c < cells; c++) {
      const int i = static_cast<int>(random() % n), j = static_cast<int>(random() % n);
      const int color = static_cast<int>(random() & 0xFFFFFF);
      expected.push_back(reference->Step(i, j, color, timeshift));
      m_grabber->AddDelayed(i, j, color);
    }
  }
  ASSERT_GT(expected.size(), 50000u);
  EXPECT_EQ(g_handed, expected);
}

// Whole frames, captured or black, through the ring with delays that change between
// frames: the cells come out as the reference ring hands them.
TEST_F(SamplingTest, FramesGoThroughTheRingAsTheReferenceRingHandsThem) {
  auto reference = std::make_unique<SReferenceRing>();
  std::mt19937 random(99);
  Planes(45, 17);
  for (uint8_t& b : m_lumaBytes)
    b = static_cast<uint8_t>(random());
  for (uint8_t& b : m_chromaBytes)
    b = static_cast<uint8_t>(random());
  m_grabber->m_height = 17;
  std::vector<SCell> expected;
  const uint8_t delays[] = {135, 135, 0, 2, 255, 100, 1, 125};
  for (int frame = 0; frame < 40; frame++) {
    const uint8_t timeshift = delays[frame % 8];
    const int n = frame % 5 == 4 ? 5 : 32;
    const bool captured = frame % 7 != 3;
    m_grabber->m_timeshift = timeshift;
    m_grabber->m_pixels = n;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        expected.push_back(reference->Step(
            i, j, captured ? m_grabber->CalcColor(i * 45 / n, j * 17 / n) : 0, timeshift));
    m_grabber->SampleFrame(captured);
  }
  EXPECT_EQ(g_handed, expected);
}

TEST_F(SamplingTest, DelayOfOneHandsEachCellOverAtOnceAndZeroDelaysByAFullRing) {
  m_grabber->m_timeshift = 1;
  m_grabber->AddDelayed(5, 6, 0x102030);
  EXPECT_EQ(g_handed.back(), (SCell{5, 6, 0x10, 0x20, 0x30}));

  m_grabber->m_timeshift = 0;
  for (int k = 0; k < 255; k++)
    m_grabber->AddDelayed(k % 100, k / 100, 0x010203);
  // The cell 255 calls back is the one that went in with delay 1.
  EXPECT_EQ(g_handed.back(), (SCell{5, 6, 0x10, 0x20, 0x30}));
}

TEST_F(SamplingTest, UnwrittenSlotsHandOverBlackAtTheOrigin) {
  m_grabber->m_timeshift = 135;
  for (int k = 0; k < 134; k++)
    m_grabber->AddDelayed(7, 7, 0xFFFFFF);
  for (const SCell& cell : g_handed)
    EXPECT_EQ(cell, (SCell{0, 0, 0, 0, 0}));
  m_grabber->AddDelayed(7, 7, 0xFFFFFF);
  EXPECT_EQ(g_handed.back(), (SCell{7, 7, 255, 255, 255}));
}

}  // namespace
