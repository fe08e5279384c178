// The sharp-text filters: taps, the separable passes, the edge step and the row split.
#include "common/sharp.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace games::sharp {

// Enlarges a one-channel image and redraws its edges crisply, with helpers for swizzled texel
// addresses and for turning a result into a colour. Sharpen runs the chain: cubic taps scale up by
// kScale, Gaussian taps blur, and EdgeStep turns the blurred slope into a narrow edge. Taps hold
// `per` source indices and weights per output position, so Separable can run either filter. Rows
// spreads the work over threads, each row writing only its own output.
void Masks(uint32_t width, uint32_t height, uint32_t& mx, uint32_t& my) {
  int bx = 0, by = 0;
  while ((1u << bx) < width && bx < 31) ++bx;
  while ((1u << by) < height && by < 31) ++by;
  mx = my = 0;
  uint32_t bit = 1;
  // Deals address bits to x and y in turn until one runs out: 8 x 2 gives mx = 13 (1101) and my =
  // 2 (0010).
  while (bx > 0 || by > 0) {
    if (bx > 0) mx |= bit, bit <<= 1, --bx;
    if (by > 0) my |= bit, bit <<= 1, --by;
  }
}

// Spreads the low bits of `v` over the set bits of `mask`, lowest first: v = 5 with mask 13 gives
// 9.
uint32_t Deposit(uint32_t v, uint32_t mask) {
  uint32_t out = 0;
  for (uint32_t bit = 1; mask; bit <<= 1) {
    const uint32_t low = mask & (~mask + 1);
    if (v & bit) out |= low;
    mask &= mask - 1;
  }
  return out;
}

namespace {

// The cubic convolution kernel with a = -0.75, for x >= 0. It is 1 at 0 and 0 at 1 and 2, and the
// four weights of a position sum to 1, so CubicTaps need not normalise.
float Cubic(float x) {
  if (x <= 1) return (1.25f * x - 2.25f) * x * x + 1;
  if (x < 2) return ((-0.75f * x + 3.75f) * x - 6) * x + 3;
  return 0;
}

}  // namespace

Taps CubicTaps(int in, int out) {
  Taps t;
  t.per = 4;
  t.index.reserve(size_t(out) * 4);
  t.weight.reserve(size_t(out) * 4);
  for (int o = 0; o < out; ++o) {
    // Maps pixel centres: from 2 to 8 pixels, output 0 lies at -0.375, and its taps -2 to 1 clamp
    // to 0, 0, 0, 1.
    const float d = (o + 0.5f) * float(in) / float(out) - 0.5f;
    const int e = static_cast<int>(std::floor(d));
    for (int i = e - 1; i <= e + 2; ++i) {
      t.index.push_back(std::clamp(i, 0, in - 1));
      t.weight.push_back(Cubic(std::fabs(d - float(i))));
    }
  }
  return t;
}

Taps GaussTaps(int n, float sigma) {
  float w[11], sum = 0;
  for (int k = -5; k <= 5; ++k) sum += w[k + 5] = std::exp(-float(k * k) / (2 * sigma * sigma));
  // A sum of 1 keeps flat areas at their value.
  for (float& v : w) v /= sum;
  Taps t;
  t.per = 11;
  t.index.reserve(size_t(n) * 11);
  t.weight.reserve(size_t(n) * 11);
  for (int i = 0; i < n; ++i)
    for (int k = -5; k <= 5; ++k) {
      int j = i + k;
      // Mirrors with the border pixel repeated: -1 reads 0 and n reads n - 1. The clamp below
      // serves sides under 5, where a mirrored index can still fall outside.
      if (j < 0) j = -j - 1;
      else if (j >= n) j = 2 * n - 1 - j;
      t.index.push_back(std::clamp(j, 0, n - 1));
      t.weight.push_back(w[k + 5]);
    }
  return t;
}

int Workers(int cap) {
  // The count may be 0 when unknown; the clamp makes that 1.
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw, 1, std::max(cap, 1));
}

// `f` runs on several threads at once, so it must not write shared data or throw out of a thread.
void Rows(int n, int workers, const std::function<void(int row)>& f) {
  const int k = std::clamp(workers, 1, kMaxWorkers);
  auto band = [&](int i) {
    // Neighbouring bands share their bound, so each row runs once: 10 rows on 4 workers split at
    // 2, 5 and 7. The 64-bit product cannot overflow.
    const int from = static_cast<int>(int64_t(n) * i / k), to = static_cast<int>(int64_t(n) * (i + 1) / k);
    for (int r = from; r < to; ++r) f(r);
  };
  if (k < 2 || n < 2) {
    for (int r = 0; r < n; ++r) f(r);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(size_t(k) - 1);
  for (int i = 1; i < k; ++i) {
    try {
      threads.emplace_back(band, i);
    } catch (...) {
      band(i);  // no thread to be had: the caller does that band itself
    }
  }
  band(0);
  // Joining before the return keeps `f` and `band`, which the threads use by reference, alive long
  // enough.
  for (std::thread& t : threads) t.join();
}

std::vector<float> Separable(const std::vector<float>& src, int sw, int sh, const Taps& tx, int dw, const Taps& ty,
                             int dh, int workers) {
  std::vector<float> mid(size_t(dw) * sh), out(size_t(dw) * dh);
  Rows(sh, workers, [&](int y) {
    const float* row = &src[size_t(y) * sw];
    float* to = &mid[size_t(y) * dw];
    for (int o = 0; o < dw; ++o) {
      float v = 0;
      for (int k = 0; k < tx.per; ++k) {
        const size_t e = size_t(o) * tx.per + k;
        v += row[tx.index[e]] * tx.weight[e];
      }
      to[o] = v;
    }
  });
  Rows(dh, workers, [&](int o) {
    float* to = &out[size_t(o) * dw];
    std::fill(to, to + dw, 0.0f);
    // Adds whole rows tap by tap, which reads memory in order instead of jumping down columns.
    for (int k = 0; k < ty.per; ++k) {
      const size_t e = size_t(o) * ty.per + k;
      const float* row = &mid[size_t(ty.index[e]) * dw];
      const float w = ty.weight[e];
      for (int x = 0; x < dw; ++x) to[x] += row[x] * w;
    }
  });
  return out;
}

std::vector<float> EdgeStep(const std::vector<float>& soft, int w, int h, int workers) {
  std::vector<float> out(size_t(w) * h);
  Rows(h, workers, [&](int y) {
    const float* row = &soft[size_t(y) * w];
    const float* up = &soft[size_t(std::max(y - 1, 0)) * w];
    const float* down = &soft[size_t(std::min(y + 1, h - 1)) * w];
    float* to = &out[size_t(y) * w];
    for (int x = 0; x < w; ++x) {
      const float v = row[x];
      const float gx = (row[std::min(x + 1, w - 1)] - row[std::max(x - 1, 0)]) / 2;
      const float gy = (down[x] - up[x]) / 2;
      // Value minus 0.5 over the slope estimates the distance to the edge in pixels: 0.55 with
      // slope 0.2 gives 0.75. The small term prevents a division by zero in flat areas.
      to[x] = std::clamp((v - 0.5f) / (std::sqrt(gx * gx + gy * gy) + 1e-6f) + 0.5f, 0.0f, 1.0f);
    }
  });
  return out;
}

std::vector<float> Sharpen(const std::vector<float>& src, int w, int h, int workers) {
  if (w <= 0 || h <= 0 || src.size() < size_t(w) * h) return {};
  const int W = w * kScale, H = h * kScale;
  std::vector<float> up = Separable(src, w, h, CubicTaps(w, W), W, CubicTaps(h, H), H, workers);
  std::vector<float> soft = Separable(up, W, H, GaussTaps(W, 1.4f), W, GaussTaps(H, 1.4f), H, workers);
  // Frees the enlarged image before EdgeStep allocates another of that size.
  up = {};
  return EdgeStep(soft, W, H, workers);
}

void Ramp(const uint32_t* palette, uint32_t out[16]) {
  // Without a palette the ramp is white with alpha rising in steps of 17, from 0 to 255.
  for (uint32_t i = 0; i < 16; ++i) out[i] = palette ? palette[i] : (0x11u * i) << 24 | 0x00FFFFFFu;
}

uint32_t RampColour(const uint32_t ramp[16], float v) {
  const float f = v * 15;
  const int t0 = static_cast<int>(f);
  // i1 stops at 15, so v = 1 stays inside the ramp. With the default ramp, v = 0.5 mixes entries 7
  // and 8 into alpha 128.
  const int i0 = std::clamp(t0, 0, 15), i1 = std::clamp(t0, 0, 14) + 1;
  const float t = f - float(i0);
  uint32_t out = 0;
  for (int b = 0; b < 32; b += 8) {
    const float c = float((ramp[i0] >> b) & 0xFF) * (1 - t) + float((ramp[i1] >> b) & 0xFF) * t + 0.5f;
    out |= uint32_t(std::clamp(c, 0.0f, 255.0f)) << b;
  }
  return out;
}

}  // namespace games::sharp
