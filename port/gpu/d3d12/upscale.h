#pragma once
// Upscaler settings as the rest of the renderer reads them.

#include <cstdint>

namespace gpu::up {

// The output size divided by the render size of an upscaler quality (graphics.upscaler_quality:
// 0 native, 1 quality, 2 balanced, 3 performance, 4 ultra performance).
inline float Ratio(uint32_t quality) {
  switch (quality) {
    case 0: return 1.0f;
    case 1: return 1.5f;
    case 2: return 1.7f;
    case 3: return 2.0f;
    default: return 3.0f;
  }
}

}  // namespace gpu::up
