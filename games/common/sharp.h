#pragma once
// Sharper text: a coverage image (0..1, row-major) redrawn at four times its size by a cubic
// upscale, a Gaussian smoothing and an edge step that turns the smoothed coverage into a
// one-pixel anti-aliased edge at its 50 % contour; the console's swizzled texel order, and the
// 16-entry palette ramp of the games' 4-bit glyph atlases. The filters split their rows over
// worker threads that write disjoint rows.
#include <cstdint>
#include <functional>
#include <vector>

namespace games::sharp {

inline constexpr int kScale = 4;
inline constexpr int kMaxWorkers = 16;

// The input samples and weights of a one-dimensional resampling: output o uses the entries
// o * per .. o * per + per - 1.
struct Taps {
  std::vector<int> index;
  std::vector<float> weight;
  int per = 0;
};

// The swizzle masks of a width x height texture (powers of two): address bits from bit 0 up,
// one to x and one to y in turn (x first) while both have bits, then the rest to the other.
void Masks(uint32_t width, uint32_t height, uint32_t& mx, uint32_t& my);
// The bits of v, lowest first, placed into the set bits of mask, lowest first.
uint32_t Deposit(uint32_t v, uint32_t mask);

// Cubic convolution (a = -0.75), 4 taps a sample, indices clamped to the input.
Taps CubicTaps(int in, int out);
// Normalised Gaussian, 11 taps a sample (offsets -5..5), mirrored at the edges.
Taps GaussTaps(int n, float sigma);

// Worker count for a cap: clamp(hardware threads, 1, cap).
int Workers(int cap = kMaxWorkers);
// Runs f(row) for rows 0..n-1 in `workers` bands (band i: n*i/k .. n*(i+1)/k - 1); the calling
// thread does band 0, new threads the others, all joined before returning.
void Rows(int n, int workers, const std::function<void(int row)>& f);

// dw x dh from sw x sh: a horizontal pass with tx into dw x sh, then a vertical pass with ty.
std::vector<float> Separable(const std::vector<float>& src, int sw, int sh, const Taps& tx, int dw, const Taps& ty,
                             int dh, int workers);
// clamp((v - 0.5) / (|gradient| + 1e-6) + 0.5, 0, 1) with central differences clamped to the image.
std::vector<float> EdgeStep(const std::vector<float>& soft, int w, int h, int workers);
// The 4w x 4h sharpened coverage of a w x h image.
std::vector<float> Sharpen(const std::vector<float>& src, int w, int h, int workers);

// The 16 entries of a glyph atlas's ramp: the first 16 of the palette, or without one white with
// alpha 0x11 x i.
void Ramp(const uint32_t* palette, uint32_t out[16]);
// The colour of coverage v between the two ramp entries around v x 15, byte by byte.
uint32_t RampColour(const uint32_t ramp[16], float v);

}  // namespace games::sharp
