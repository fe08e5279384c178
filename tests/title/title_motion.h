#pragma once
// The synthetic title's moving scene (title_motion.cpp): a device with a depth buffer, then
// frames of one quad that slides left and right under the fixed-function transform, presented
// until the file D:\motion_stop exists (at most 6,000 frames), for the upscalers' motion vectors
// and the motion view.
#include <cstdint>

struct X86Context;

namespace title::motion {

inline constexpr uint32_t kMain = 0x0002E000;  // void Motion(void)

}  // namespace title::motion

#define TITLE_MOTION_MAPPINGS {title::motion::kMain, sub_0002E000},
void sub_0002E000(X86Context& ctx, uint8_t* base);
