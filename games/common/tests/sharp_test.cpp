// The sharp-text filters against a plain single-threaded reference written here from the
// formulas: the same pictures for any number of workers, a pixel on the 50 % contour at 0.5 and
// flat areas kept at 0 or 1; the swizzle masks and the palette ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/sharp.h"

namespace {

namespace sh = games::sharp;

// --- The reference: one pixel at a time, straight from the formulas --------------------------------

double RefCubic(double x) {
  x = std::fabs(x);
  if (x <= 1) return (1.25 * x - 2.25) * x * x + 1;
  if (x < 2) return ((-0.75 * x + 3.75) * x - 6) * x + 3;
  return 0;
}
// One output sample of the cubic resampling of a line of `in` samples to `out`.
double RefCubicAt(const std::vector<double>& line, int out, int o) {
  const int in = static_cast<int>(line.size());
  const double d = (o + 0.5) * in / out - 0.5;
  const int e = static_cast<int>(std::floor(d));
  double v = 0;
  for (int i = e - 1; i <= e + 2; ++i) v += line[std::clamp(i, 0, in - 1)] * RefCubic(d - i);
  return v;
}
double RefGaussAt(const std::vector<double>& line, int i) {
  const int n = static_cast<int>(line.size());
  double w[11], sum = 0;
  for (int k = -5; k <= 5; ++k) sum += w[k + 5] = std::exp(-k * k / (2 * 1.4 * 1.4));
  double v = 0;
  for (int k = -5; k <= 5; ++k) {
    int j = i + k;
    if (j < 0) j = -j - 1;
    if (j >= n) j = 2 * n - 1 - j;
    v += line[std::clamp(j, 0, n - 1)] * w[k + 5] / sum;
  }
  return v;
}
using Image = std::vector<std::vector<double>>;  // [y][x]
Image Rows(const Image& img, int w, bool cubic) {
  Image out;
  for (const auto& row : img) {
    std::vector<double> r(w);
    for (int x = 0; x < w; ++x) r[x] = cubic ? RefCubicAt(row, w, x) : RefGaussAt(row, x);
    out.push_back(r);
  }
  return out;
}
Image Transpose(const Image& img) {
  Image t(img[0].size(), std::vector<double>(img.size()));
  for (size_t y = 0; y < img.size(); ++y)
    for (size_t x = 0; x < img[0].size(); ++x) t[x][y] = img[y][x];
  return t;
}
std::vector<double> RefSharpen(const std::vector<float>& src, int w, int h) {
  Image img(h, std::vector<double>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y][x] = src[y * w + x];
  const int W = 4 * w, H = 4 * h;
  Image up = Transpose(Rows(Transpose(Rows(img, W, true)), H, true));
  Image soft = Transpose(Rows(Transpose(Rows(up, W, false)), H, false));
  std::vector<double> out(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double gx = (soft[y][std::min(x + 1, W - 1)] - soft[y][std::max(x - 1, 0)]) / 2;
      const double gy = (soft[std::min(y + 1, H - 1)][x] - soft[std::max(y - 1, 0)][x]) / 2;
      out[size_t(y) * W + x] = std::clamp((soft[y][x] - 0.5) / (std::sqrt(gx * gx + gy * gy) + 1e-6) + 0.5, 0.0, 1.0);
    }
  return out;
}

// A glyph-like picture: a ring and a bar on a blank ground, in 16 levels.
std::vector<float> Glyphs(int w, int h) {
  std::vector<float> img(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x - w * 0.3, y - h * 0.5);
      int v = (r > h * 0.2 && r < h * 0.35) ? 15 : 0;
      if (x > w * 0.6 && x < w * 0.7 && y > 2 && y < h - 3) v = 15;
      if (x == static_cast<int>(w * 0.7)) v = 7;
      img[size_t(y) * w + x] = v / 15.0f;
    }
  return img;
}

TEST(Sharp, TheFiltersMatchTheReferenceOnAnyNumberOfWorkers) {
  for (auto [w, h] : {std::pair{24, 16}, std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 2}}) {
    const std::vector<float> src = Glyphs(w, h);
    const std::vector<double> ref = RefSharpen(src, w, h);
    const std::vector<float> one = sh::Sharpen(src, w, h, 1);
    ASSERT_EQ(one.size(), ref.size());
    double worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::fabs(one[i] - ref[i]));
    // Steep edges divide by small gradients: float rounding there stays far below a byte step.
    EXPECT_LT(worst, 1e-3) << w << "x" << h;
    for (int workers : {2, 3, 16}) EXPECT_EQ(sh::Sharpen(src, w, h, workers), one) << workers << " workers";
  }
}

TEST(Sharp, TheContourIsHalfAndFlatAreasStayFlat) {
  // The edge step alone: 0.5 on the contour whatever the gradient, flat areas at 0 or 1.
  const int w = 8, h = 3;
  std::vector<float> soft(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) soft[y * w + x] = 0.5f + (x - 4) * 0.05f;
  const std::vector<float> out = sh::EdgeStep(soft, w, h, 2);
  EXPECT_FLOAT_EQ(out[1 * w + 4], 0.5f);
  EXPECT_FLOAT_EQ(out[1 * w + 0], 0.0f);
  EXPECT_FLOAT_EQ(out[1 * w + 7], 1.0f);
  for (float v : {0.0f, 1.0f}) {
    const std::vector<float> flat(16 * 16, v);
    for (float o : sh::Sharpen(flat, 16, 16, 4)) ASSERT_FLOAT_EQ(o, v);
  }
  EXPECT_TRUE(sh::Sharpen({}, 0, 4, 1).empty());
}

TEST(Sharp, TapsFollowTheKernels) {
  const sh::Taps c = sh::CubicTaps(4, 16);
  ASSERT_EQ(c.per, 4);
  ASSERT_EQ(c.index.size(), 64u);
  for (int o = 0; o < 16; ++o) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += c.weight[o * 4 + k];
    EXPECT_NEAR(sum, 1.0, 1e-5) << o;
  }
  EXPECT_EQ(c.index[0], 0);   // e - 1 = -2 clamped
  EXPECT_EQ(c.index[63], 3);  // clamped to the last sample
  const sh::Taps g = sh::GaussTaps(20, 1.4f);
  ASSERT_EQ(g.per, 11);
  const float expect[6] = {0.000484f, 0.004810f, 0.028688f, 0.102719f, 0.220810f, 0.284976f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(g.weight[10 * 11 + k], expect[k], 2e-6) << k;
    EXPECT_NEAR(g.weight[10 * 11 + 10 - k], expect[k], 2e-6) << k;
  }
  // Mirrored edges: sample 0 reads -1 as 0, -5 as 4; sample 19 reads 20 as 19, 24 as 15.
  EXPECT_EQ(g.index[0], 4);
  EXPECT_EQ(g.index[4], 0);
  EXPECT_EQ(g.index[19 * 11 + 6], 19);
  EXPECT_EQ(g.index[19 * 11 + 10], 15);
}

TEST(Sharp, SwizzleMasksAlternateXFirst) {
  struct Case {
    uint32_t w, h, mx, my;
  } cases[] = {{4, 4, 0x5, 0xA}, {8, 2, 0xD, 0x2}, {2, 8, 0x1, 0xE}, {256, 256, 0x5555, 0xAAAA}, {1, 1, 0, 0}};
  for (const Case& c : cases) {
    uint32_t mx, my;
    sh::Masks(c.w, c.h, mx, my);
    EXPECT_EQ(mx, c.mx) << c.w << "x" << c.h;
    EXPECT_EQ(my, c.my) << c.w << "x" << c.h;
  }
  EXPECT_EQ(sh::Deposit(0x3, 0x5), 0x5u);
  EXPECT_EQ(sh::Deposit(0x2, 0xA), 0x8u);
  EXPECT_EQ(sh::Deposit(0x7, 0xD), 0xDu);
}

TEST(Sharp, TheRampBlendsTheTwoEntriesAroundTheCoverage) {
  uint32_t ramp[16];
  sh::Ramp(nullptr, ramp);
  EXPECT_EQ(ramp[0], 0x00FFFFFFu);
  EXPECT_EQ(ramp[1], 0x11FFFFFFu);
  EXPECT_EQ(ramp[15], 0xFFFFFFFFu);
  EXPECT_EQ(sh::RampColour(ramp, 0), 0x00FFFFFFu);
  EXPECT_EQ(sh::RampColour(ramp, 1), 0xFFFFFFFFu);
  EXPECT_EQ(sh::RampColour(ramp, 0.5f), 0x80FFFFFFu);  // 7.5: halfway between 0x77 and 0x88
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < 16; ++i) palette[i] = i << 28 | i << 4;
  sh::Ramp(palette, ramp);
  EXPECT_EQ(ramp[3], 0x30000030u);
  EXPECT_EQ(sh::RampColour(ramp, 2.0f / 15), 0x20000020u);
}

}  // namespace
