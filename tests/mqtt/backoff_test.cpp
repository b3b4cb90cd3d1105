// The waits between attempts at the broker.
#include "backoff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using testing::ElementsAreArray;

namespace {

TEST(MqttBackoff, DoublesToAMinuteAndStartsAgainAfterALink) {
  CBackoff backoff;
  std::vector<int> waits;
  for (int i = 0; i < 9; i++)
    waits.push_back(backoff.Next(false));
  EXPECT_THAT(waits, ElementsAreArray({1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  // A link that worked and was lost: 1 s, then doubling again from there.
  waits.clear();
  waits.push_back(backoff.Next(true));
  waits.push_back(backoff.Next(false));
  waits.push_back(backoff.Next(false));
  waits.push_back(backoff.Next(true));
  EXPECT_THAT(waits, ElementsAreArray({1000, 2000, 4000, 1000}));
}

}  // namespace
