// The library as the grab client uses it: loaded at run time and called through
// global function pointers named like its entry points. This binary exports those
// pointers, so a library that called its own entry points by name would land on them.
#include <gtest/gtest.h>

#include "fixture.h"
#include "halovane-lib.h"

namespace {

TEST(Loader, TheGrabClientsBindingDrivesARealServer) {
  ASSERT_EQ(halovane_loadlibrary(LIBHALOVANE_SO), nullptr);
  CServerProcess server;
  ASSERT_TRUE(server.Start("light all 0 0 1 1\nlight corner 0 0 0.5 0.5\n"));

  void* h = halovane_init();
  ASSERT_EQ(halovane_connect(h, nullptr, server.Port(), 5000000), 1) << halovane_geterror(h);
  ASSERT_EQ(halovane_setpriority(h, 128), 1);
  ASSERT_EQ(halovane_getnrlights(h), 2);
  EXPECT_STREQ(halovane_getlightname(h, 1), "corner");
  ASSERT_GT(halovane_getnroptions(h), 0);
  EXPECT_NE(halovane_getoptiondescript(h, 0), nullptr);
  EXPECT_EQ(halovane_setoption(h, 1, "brightness 0.5"), 1) << halovane_geterror(h);
  EXPECT_STREQ(halovane_getoption(h, 1, "brightness"), "0.5");
  halovane_setscanrange(h, 2, 2);
  int grey[3] = {100, 100, 100};
  for (int i = 0; i < 4; i++)
    halovane_addpixel(h, grey);
  int white[3] = {255, 255, 255};
  halovane_addpixelxy(h, 1, 1, white);
  ASSERT_EQ(halovane_sendrgb(h, 1, nullptr), 1) << halovane_geterror(h);
  EXPECT_EQ(halovane_ping(h), 1);
  halovane_destroy(h);

  const std::vector<_Record> r = server.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Light("all"), (std::array<int, 3>{139, 139, 139}));  // 555 / 4 = 138.75
  EXPECT_EQ(r[0].Light("corner"), (std::array<int, 3>{50, 50, 50}));
}

}  // namespace
