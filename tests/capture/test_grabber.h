#pragma once

#include <cstdlib>
#include <string>

#include "grabber-base.h"

// A grabber with nothing but the base class, for tests of its own operations.
class CTestGrabber : public CGrabber {
 public:
  CTestGrabber(void* halovane, volatile bool& stop, bool sync) : CGrabber(halovane, stop, sync) {}
  void ExtendedSetup() override {}
  int StartGrabLoop() override { return 0; }
};

// Points the receiver's paths into `root` while it lives (the redirect code is linked
// into the test).
class CReceiverRoot {
 public:
  explicit CReceiverRoot(const std::string& root) { setenv("SIM_RECEIVER_ROOT", root.c_str(), 1); }
  ~CReceiverRoot() { unsetenv("SIM_RECEIVER_ROOT"); }
  CReceiverRoot(const CReceiverRoot&) = delete;
  CReceiverRoot& operator=(const CReceiverRoot&) = delete;
};
