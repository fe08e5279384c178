#pragma once
// The upscalers' portable rules: names, quality ratios, the jitter sequence and its length, the
// history reset and the statistics line's frames.

#include <cmath>
#include <cstdint>

namespace gpu::up {

// "FSR" for 1, "DLSS" for 2, "off" for anything else (graphics.upscaler).
inline const char* KindName(uint32_t kind) { return kind == 1 ? "FSR" : kind == 2 ? "DLSS" : "off"; }

// The output size divided by the render size of a quality (graphics.upscaler_quality: 0 native,
// 1 quality, 2 balanced, 3 performance, 4 ultra performance).
inline float Ratio(uint32_t quality) {
  switch (quality) {
    case 0: return 1.0f;
    case 1: return 1.5f;
    case 2: return 1.7f;
    case 3: return 2.0f;
    default: return 3.0f;
  }
}

// The length of the jitter sequence when the upscaler does not give one: 8 x ratio^2 rounded
// up, at least 8 (a render width of 0 taken as 1).
inline uint32_t DefaultPhases(uint32_t render_width, uint32_t output_width) {
  const float ratio = float(output_width) / float(render_width ? render_width : 1);
  const uint32_t n = static_cast<uint32_t>(std::ceil(8.0f * ratio * ratio));
  return n >= 9 ? n : 8;
}

// The radical inverse of k in base b: the Halton sequence.
inline float Halton(uint64_t k, uint32_t b) {
  double f = 1, r = 0;
  while (k > 0) {
    f /= b;
    r += f * double(k % b);
    k /= b;
  }
  return float(r);
}

// The jitter of the frame after `count` earlier ones in a sequence of `phases`, in pixels
// (-0.5..0.5 each).
inline void JitterAt(uint64_t count, uint32_t phases, float& x, float& y) {
  const uint64_t k = count % (phases ? phases : 1) + 1;
  x = Halton(k, 2) - 0.5f;
  y = Halton(k, 3) - 0.5f;
}

// Most draws with motion found no counterpart in the previous frame: a cut.
inline bool CutSeen(uint32_t motion_draws, uint32_t motion_matched) {
  return motion_draws >= 16 && 3ull * motion_matched < motion_draws;
}

// The statistics line is written at these present counts: 300, 900, 1500...
inline bool StatisticsDue(uint64_t present_count) {
  return present_count >= 300 && (present_count - 300) % 600 == 0;
}

}  // namespace gpu::up
