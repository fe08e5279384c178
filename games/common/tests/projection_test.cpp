// The projection: the perspective test, the widening of a 4:3 view and the back plane's move.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/projection.h"

namespace {

namespace pj = games::projection;

// A left-handed perspective of a vertical angle, an aspect and two planes, in the usual form.
void Perspective(float m[16], float degrees, float aspect, float n, float f) {
  for (int i = 0; i < 16; ++i) m[i] = 0;
  const float y = 1.0f / std::tan(degrees * 3.14159265f / 360.0f);
  m[5] = y;
  m[0] = y / aspect;
  m[10] = f / (f - n);
  m[11] = 1;
  m[14] = -n * f / (f - n);
}
float Front(const float m[16]) { return -m[14] / m[10]; }
float Back(const float m[16]) { return m[14] / (1 - m[10]); }

TEST(Projection, AFourThreeViewGetsTheFramesAspect) {
  float m[16];
  Perspective(m, 60, 4.0f / 3, 1, 1000);
  ASSERT_TRUE(pj::Perspective(m, false));
  ASSERT_TRUE(pj::Widen(m, 16.0f / 9));
  EXPECT_NEAR(m[0], m[5] * 9 / 16, 1e-6);
  // Already wide: left as it is.
  Perspective(m, 60, 1.78f, 1, 1000);
  const float before = m[0];
  EXPECT_FALSE(pj::Widen(m, 16.0f / 9));
  EXPECT_EQ(m[0], before);
}

TEST(Projection, OnlyPerspectiveMatricesAreTaken) {
  float m[16];
  Perspective(m, 60, 4.0f / 3, 1, 1000);
  EXPECT_TRUE(pj::Perspective(m, true));
  m[5] = -m[5];  // a flipped y: the first game takes it, the fourth does not
  EXPECT_TRUE(pj::Perspective(m, false));
  EXPECT_FALSE(pj::Perspective(m, true));
  float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(pj::Perspective(ortho, false));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i : {0, 5, 10, 11, 14, 15}) {
    Perspective(m, 60, 4.0f / 3, 1, 1000);
    m[i] = nan;
    EXPECT_FALSE(pj::Perspective(m, false)) << i;
  }
}

TEST(Projection, TheBackPlaneMovesOutAndTheFrontStays) {
  struct Case {
    float n, f, scale, back;
  } cases[] = {{1, 1000, 2, 2000}, {1, 100, 2, 200}, {0.5f, 300, 0.5f, 150}};
  for (const Case& c : cases) {
    float m[16];
    Perspective(m, 60, 4.0f / 3, c.n, c.f);
    pj::PushBack(m, c.scale);
    EXPECT_NEAR(Front(m), c.n, c.n * 1e-3);
    EXPECT_NEAR(Back(m), c.back, c.back * 1e-3);
  }
  // A reversed depth range divides its depth term.
  float r[16] = {};
  r[10] = -0.001f, r[14] = 1, r[11] = 1;
  pj::PushBack(r, 2);
  EXPECT_FLOAT_EQ(r[10], -0.0005f);
  // A back plane not beyond the front (here both at 1, as float rounding makes them): both
  // terms kept. So are NaN terms.
  float flipped[16];
  Perspective(flipped, 60, 4.0f / 3, 1, 1000);
  flipped[10] = 1e30f, flipped[14] = -1e30f;
  pj::PushBack(flipped, 2);
  EXPECT_EQ(flipped[10], 1e30f);
  EXPECT_EQ(flipped[14], -1e30f);
  float nan[16];
  Perspective(nan, 60, 4.0f / 3, 1, 1000);
  nan[14] = std::numeric_limits<float>::quiet_NaN();
  const float i10 = nan[10];
  pj::PushBack(nan, 2);
  EXPECT_EQ(nan[10], i10);
}

}  // namespace
