// The 1,200-tick frame clock the games keep: whole ticks per frame, the carried part of a tick,
// the longest frame counted, and the reset frame.
#include <gtest/gtest.h>

#include <cstring>

#include "common/frame_clock.h"

namespace {

using namespace games::clock;

// Each case hands frame times to FrameStep with a TickClock and checks three results: the seconds
// it returns, the whole ticks and the carried fraction. The first test walks a table in which
// every row continues from the clock the row before left, so its rows can't be reordered.
TEST(FrameClock, FramesAddWholeTicksAndCarryTheRest) {
  struct Step {
    const char* what;
    float dt;
    bool reset;
    float seconds;
    uint32_t ticks;
    float fraction;
  };
  // The ticks column is a running total: 1/60 s is 20 ticks, the two part ticks make 21, and the 7
  // s pause adds 0.1 x 1200 = 120, giving 141.
  const Step steps[] = {
      {"the first frame", 0.0f, false, 0.0f, 0, 0.0f},
      {"a 60 fps frame", 1.0f / 60, false, 1.0f / 60, 20, 0.0f},
      {"a quarter tick", 0.25f / 1200, false, 0.25f / 1200, 20, 0.25f},
      {"three quarters more", 0.75f / 1200, false, 0.75f / 1200, 21, 0.0f},
      {"a pause of several seconds counts 0.1 s", 7.0f, false, 0.1f, 141, 0.0f},
      {"a clock going back counts nothing", -0.5f, false, 0.0f, 141, 0.0f},
      {"a reset starts from its frame alone", 0.02f, true, 0.033366702f, 40, 0.0400429f},
  };
  TickClock clock;
  for (const Step& s : steps) {
    EXPECT_FLOAT_EQ(FrameStep(s.dt, s.reset, clock), s.seconds) << s.what;
    EXPECT_EQ(clock.ticks, s.ticks) << s.what;
    EXPECT_NEAR(clock.fraction, s.fraction, 1e-4) << s.what;
  }
  // Compared bit by bit, since EXPECT_FLOAT_EQ would let a neighbouring float pass.
  uint32_t bits;
  const float reset = kResetSeconds;
  std::memcpy(&bits, &reset, 4);
  EXPECT_EQ(bits, 0x3D08AB86u);
}

TEST(FrameClock, ACarriedFractionNeverReachesAWholeTick) {
  TickClock clock;
  double seconds = 0;
  for (int i = 0; i < 10000; ++i) {
    // Times run from 0.0001 s, 0.12 of a tick, to 0.0823 s, below the 0.1 s limit.
    const float dt = 0.0001f + 0.0137f * float(i % 7);
    seconds += FrameStep(dt, false, clock);
    ASSERT_GE(clock.fraction, 0.0f);
    ASSERT_LT(clock.fraction, 1.0f);
  }
  EXPECT_NEAR(clock.ticks + clock.fraction, seconds * 1200, 2.0);
}

}  // namespace
