// The games' 1,200-tick frame clock step.
#include "common/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace games::clock {

float FrameStep(float dt, bool reset, TickClock& clock) {
  if (!(dt > 0.0f)) dt = 0.0f;
  dt = std::min(dt, kMaxFrameSeconds);
  if (reset) {
    dt = kResetSeconds;
    clock = {};
  }
  // Whole ticks of this frame first, then the whole part of its own remainder with the carried one.
  float x = dt * kTicksPerSecond;
  float whole = std::trunc(x);
  uint32_t ticks = clock.ticks + static_cast<uint32_t>(static_cast<int32_t>(whole));
  x = (x - whole) + clock.fraction;
  whole = std::trunc(x);
  clock.ticks = ticks + static_cast<uint32_t>(static_cast<int32_t>(whole));
  clock.fraction = x - whole;
  return dt;
}

}  // namespace games::clock
