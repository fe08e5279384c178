// The wait after a present that did not wait for the display's refresh.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/present_wait.h"

TEST(PresentWait, OnlyPresentsMuchSoonerThanTheRefreshWait) {
  constexpr uint64_t ms = 1000000;
  struct Case {
    uint64_t since;
    float hz;
    uint64_t wait;
  } cases[] = {
      {16666666, 60, 0},              // v-sync honoured: nothing changes
      {17 * ms, 60, 0},               // a slow frame
      {15 * ms, 60, 0},               // a present a little early (jitter)
      {13 * ms, 60, 0},               // over three quarters of the interval
      {12 * ms, 60, 16666666 - 12 * ms},
      {ms, 60, 16666666 - ms},        // v-sync ignored: the rest of the interval
      {0, 60, 16666666},
      {ms, 0, 16666666 - ms},         // refresh unknown: 60 Hz
      {ms, -1, 16666666 - ms},
      {ms, NAN, 16666666 - ms},
      {ms, 144, 6944444 - ms},
      {4 * ms, 144, 6944444 - 4 * ms},
      {6 * ms, 144, 0},
      {ms, 30, 33333333 - ms},
  };
  for (const Case& c : cases) EXPECT_EQ(PresentWaitNs(c.since, c.hz), c.wait) << c.since << " ns at " << c.hz << " Hz";
}
