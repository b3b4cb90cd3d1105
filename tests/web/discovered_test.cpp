// GET /api/discovered's answer: where the build does not browse, and what was found, its
// names as they came from the LAN.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api-discovered.h"

namespace {

TEST(Discovered, WithoutTheBrowseTheListIsEmptyAndSaysWhy) {
  EXPECT_EQ(DiscoveredJson(_DiscoveryStatus()),
            R"({"available":false,"state":"this halovaned was built without the browse of the )"
            R"(LAN","found":[]})");
}

TEST(Discovered, EachFoundServiceWithItsTypeHostAddressAndPort) {
  _DiscoveryStatus d;
  d.available = true;
  d.state = "browsing";
  d.found.push_back({"wled", "Hall \"strip\" <b>", "wled-hall.local", "192.168.7.50", 81});
  d.found.push_back({"hue", "Philips Hue - 1A2B3C", "hue.local", "192.168.7.2", 443});
  EXPECT_EQ(DiscoveredJson(d),
            R"({"available":true,"state":"browsing","found":[)"
            R"({"type":"wled","name":"Hall \"strip\" \u003cb>","host":"wled-hall.local",)"
            R"("address":"192.168.7.50","port":81},)"
            R"({"type":"hue","name":"Philips Hue - 1A2B3C","host":"hue.local",)"
            R"("address":"192.168.7.2","port":443}]})");
  // The bridges alone, for pairing.
  ASSERT_EQ(d.Of("hue").size(), 1u);
  EXPECT_EQ(d.Of("hue")[0].address, "192.168.7.2");
}

}  // namespace
