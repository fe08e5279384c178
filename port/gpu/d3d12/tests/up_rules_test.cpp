// The upscalers' portable rules: quality ratios, names, the jitter sequence and its length, the
// history reset at a cut and the frames of the statistics line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gpu/d3d12/up_rules.h"

namespace {

using namespace gpu::up;

TEST(UpscalerRules, RatiosAndNames) {
  const struct {
    uint32_t quality;
    float ratio;
  } ratios[] = {{0, 1.0f}, {1, 1.5f}, {2, 1.7f}, {3, 2.0f}, {4, 3.0f}, {7, 3.0f}};
  for (auto c : ratios) EXPECT_EQ(Ratio(c.quality), c.ratio) << c.quality;
  EXPECT_STREQ(KindName(0), "off");
  EXPECT_STREQ(KindName(1), "FSR");
  EXPECT_STREQ(KindName(2), "DLSS");
  EXPECT_STREQ(KindName(5), "off");
}

TEST(UpscalerRules, Phases) {
  const struct {
    uint32_t render, output, phases;
  } cases[] = {{1000, 1500, 18}, {1280, 1280, 8}, {0, 2, 32}, {640, 1920, 72}, {1000, 1060, 9}, {1000, 1050, 9}};
  for (auto c : cases) EXPECT_EQ(DefaultPhases(c.render, c.output), c.phases) << c.render << " -> " << c.output;
}

TEST(UpscalerRules, HaltonJitter) {
  // The first frames of a sequence of 8: (H2(k) - 0.5, H3(k) - 0.5) for k = 1, 2, 3..., then
  // the sequence starts again.
  const struct {
    uint64_t count;
    float x, y;
  } frames[] = {{0, 0.0f, -1.0f / 6},       {1, -0.25f, 1.0f / 6},       {2, 0.25f, -7.0f / 18},
                {3, -0.375f, -1.0f / 18},   {4, 0.125f, 5.0f / 18},      {5, -0.125f, -5.0f / 18},
                {6, 0.375f, 1.0f / 18},     {7, -0.4375f, 7.0f / 18},    {8, 0.0f, -1.0f / 6}};
  for (auto f : frames) {
    float x = 9, y = 9;
    JitterAt(f.count, 8, x, y);
    EXPECT_NEAR(x, f.x, 1e-6) << "frame " << f.count;
    EXPECT_NEAR(y, f.y, 1e-6) << "frame " << f.count;
    EXPECT_GE(x, -0.5f);
    EXPECT_LE(x, 0.5f);
  }
  // A sequence of 1 stays at its first phase.
  float x, y;
  JitterAt(5, 1, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_NEAR(y, -1.0f / 6, 1e-6);
}

TEST(UpscalerRules, ResetAndStatistics) {
  const struct {
    uint32_t draws, matched;
    bool cut;
  } cuts[] = {{15, 0, false}, {16, 5, true}, {16, 6, false}, {0, 0, false}, {300, 99, true}, {300, 100, false}};
  for (auto c : cuts) EXPECT_EQ(CutSeen(c.draws, c.matched), c.cut) << c.draws << " draws, " << c.matched << " matched";
  for (uint64_t n : {300ull, 900ull, 1500ull}) EXPECT_TRUE(StatisticsDue(n)) << n;
  for (uint64_t n : {0ull, 299ull, 301ull, 600ull, 1200ull}) EXPECT_FALSE(StatisticsDue(n)) << n;
}

}  // namespace
