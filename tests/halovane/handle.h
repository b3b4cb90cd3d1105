#pragma once

// One handle of the real library, destroyed with the test.

#include <string>

#include "halovane.h"

class CHandle {
 public:
  CHandle() : m_h(halovane_init()) {}
  ~CHandle() { halovane_destroy(m_h); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  operator void*() const { return m_h; }
  std::string Error() const { return halovane_geterror(m_h); }

 private:
  void* m_h;
};
