// The frame pacing: the wait before the next frame, and after a present that did not wait for the
// display's refresh.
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

TEST(FramePacing, InputAtOnceChangesAtThirtyAFrameAndIdleNowAndThen) {
  constexpr uint64_t ms = 1000000;
  const uint64_t refresh = 16666666;
  struct Case {
    const char* what;
    uint64_t since;
    bool input, changing, held;
    uint64_t clock;
    uint64_t wait;
  } cases[] = {
      {"input after a long wait: at once", 900 * ms, true, false, false, UINT64_MAX, 0},
      {"input just after a frame: the rest of the refresh", 4 * ms, true, false, false, UINT64_MAX, refresh - 4 * ms},
      {"input while animating: no 30 fps wait", 4 * ms, true, true, false, UINT64_MAX, refresh - 4 * ms},
      {"a change: the next frame a 30th after the last", 10 * ms, false, true, false, UINT64_MAX,
       kAnimationFrameNs - 10 * ms},
      {"a change, late already: at once", 40 * ms, false, true, false, UINT64_MAX, 0},
      {"something held: as a change", 0, false, false, true, UINT64_MAX, kAnimationFrameNs},
      {"nothing: a frame a quarter of a second after the last", 50 * ms, false, false, false, UINT64_MAX,
       kIdleFrameNs - 50 * ms},
      {"nothing, a clock due sooner", 50 * ms, false, false, false, 30 * ms, 30 * ms},
      {"nothing, a clock due later", 50 * ms, false, false, false, 900 * ms, kIdleFrameNs - 50 * ms},
      {"nothing for long: at once", 2000 * ms, false, false, false, UINT64_MAX, 0},
      {"a clock due now", 10 * ms, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    FramePacing p;
    p.sinceLastFrameNs = c.since;
    p.input = c.input;
    p.changing = c.changing;
    p.held = c.held;
    p.clockNs = c.clock;
    EXPECT_EQ(FrameWaitNs(p, refresh), c.wait) << c.what;
  }
  EXPECT_EQ(kAnimationFrameNs, 33333333u);  // at most 30 frames a second
}
