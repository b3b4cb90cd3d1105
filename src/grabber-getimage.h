#pragma once

#include "grabber-base.h"

// The grabber that Run creates: its two threads, the scan range, the receiver check and
// the sampling loop.
class CGrabberXGetImage : public CGrabber {
 public:
  CGrabberXGetImage(void* halovane, volatile bool& stop, bool sync);
  ~CGrabberXGetImage() override;

  void Process() override;
  void Process2() override;
  void ExtendedSetup() override;
  int StartGrabLoop() override;
};
