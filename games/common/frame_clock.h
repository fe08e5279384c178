#pragma once
// The 1,200-tick frame clock the first and fourth games keep in guest memory: each frame adds its
// seconds as whole ticks and carries what is left of a tick to the next frame.
#include <cstdint>

namespace games::clock {

inline constexpr float kTicksPerSecond = 1200.0f;
inline constexpr float kMaxFrameSeconds = 0.1f;     // a longer pause (a loading screen) counts this much
inline constexpr float kResetSeconds = 0.033366702f;  // 1 / 29.97, the frame a reset request starts with

struct TickClock {
  uint32_t ticks = 0;    // the clock in 1/1200 s
  float fraction = 0;    // the part of a tick carried to the next frame
};

// One frame of `dt` seconds, held to 0..0.1. A reset request restarts the clock from 0 with one
// frame of kResetSeconds and nothing carried. Returns the frame's seconds as the game stores them.
float FrameStep(float dt, bool reset, TickClock& clock);

}  // namespace games::clock
