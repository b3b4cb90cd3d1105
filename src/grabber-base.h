#pragma once

#include <cstdint>
#include <string>

#include "halovane-lib.h"
#include "util/threads.h"
#include "util/timer.h"

// One plane of the captured picture, row-major.
struct _Bitmap {
  uint8_t* data;  // width * height bytes from malloc; null when there is none
  int stride;     // equal to width while allocated, -1 once freed
  int width;      // bytes per row
  int height;     // rows
};

// The grabber of one connection to the light server: receiver detection, the capture of
// the decoder's picture, the sampling loop with its delay ring, pacing and statistics.
// While the grab runs only the grabber thread touches it, so nothing here is locked.
class CGrabber : public CThread {
 public:
  // The largest grid: grid positions are kept in bytes, and the sampling loop's tables
  // hold a row of them.
  static constexpr unsigned int kMaxGrid = 128;

  CGrabber(void* halovane, volatile bool& stop, bool sync);

  virtual void ExtendedSetup() = 0;
  // 0 when the grab ran and ended.
  virtual int StartGrabLoop() = 0;
  // Frees no plane and unmaps nothing: grabber_destroy does that when the loop ends.
  virtual ~CGrabber();

  // Pacing and statistics.
  bool Setup();
  bool Wait();
  void SetDebug();
  void UpdateDebug(int width, int height);

  // Receiver detection: sets m_stbType; 0 when a supported receiver was found.
  int detectBox();
  // First line of the file without its line end, or null. Points into a buffer that the
  // next call reuses.
  char* file_getline(const char* path);

  // Capture of the decoder's picture; 0 for success, 1 for failure or no picture.
  int grabber_initialize();
  int grabber_begin(unsigned int* width, unsigned int* height);
  int grabber_destroy();
  void createBitmap(_Bitmap* bitmap, int width, int height);
  void destroyBitmap(_Bitmap* bitmap);
  void createBitmaps(int width, int height);
  void destroyBitmaps();
  int UpdateDimensions();
  int hexFromFile(const char* path);
  int intFromFile(const char* path);

  // The sampling loop; it ends the grabber thread instead of returning.
  void GrabLoop();
  int CalcColor(int x, int y);
  // One frame's cells, column by column, through the delay ring to the library; black
  // when nothing was captured.
  void SampleFrame(bool captured);
  // Puts a cell into the ring and hands the one T - 1 cells older to the library.
  void AddDelayed(int i, int j, int color);
  // The ring's part of that, the ring walked by byte offsets (a slot one addition away):
  // the cell goes into the slot at `at`, and the slot `lagBytes` on goes to `add`.
  void RingStep(unsigned int at, unsigned int lagBytes, int i, int j, int red, int green, int blue,
                halovane_addpixelxy_t add, void* halovane);

  // A slot of the delay ring: the colour last written into it as the library takes it
  // (red, green, blue), and the grid cell it belongs to; 16 bytes, one scaled index.
  struct _Slot {
    int rgb[3];
    uint8_t x, y;
  };
  static_assert(sizeof(_Slot) == 16, "a slot is 16 bytes");
  static constexpr unsigned int kRingMask = 255 * sizeof(_Slot);  // byte offsets, wrapped

  _Bitmap m_luma;
  _Bitmap m_chroma;
  uint8_t* m_videoMap;
  int m_stbType;
  volatile bool* m_stop;
  std::string m_error;
  void* m_halovane;
  int m_scale;
  int m_xres;
  int m_yres;
  unsigned int m_width;
  unsigned int m_height;
  // The delay ring (4 KiB): only the colour last written into a slot is ever read back,
  // so a slot keeps just that and its cell.
  _Slot m_ring[256];
  uint8_t m_writeSlot;
  uint8_t m_timeshift;
  int m_pixels;
  bool m_debug;
  double m_fps;
  double m_lastUpdate;
  double m_lastFrame;
  double m_frameTimeSum;
  int m_frameCount;
  double m_interval;
  CTimer m_timer;
  bool m_sync;

  // Raised by the sampling loop once it has seen the stop flag; never lowered, so a
  // process runs the grab loop at most once.
  static bool m_terminateGrabber;
};

// Shared by all grabber objects of the process.
extern int mem_fd;          // /dev/mem, -1 while not open
extern uint8_t* mem_spare;  // the DMA buffer window (box type 2), null while not mapped
