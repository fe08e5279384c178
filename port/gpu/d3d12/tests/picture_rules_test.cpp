// The rules of the shown picture: gamma levels, the picture's place in the window, shrink taps,
// side bars, the movie frame the sound delay picks, screenshot names, capture pictures and the
// art shot's film area.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/d3d12/picture_rules.h"

namespace {

using namespace gpu::picture;

TEST(PictureRules, GammaLevels) {
  struct Case {
    float brightness;
    uint8_t in, out;
  } cases[] = {
      {1.0f, 77, 77},    {1.0005f, 200, 200},  // within 0.999..1.001: the ramp as it is
      {0.5f, 128, 64},   {0.5f, 255, 255},     // p = 2
      {0.4f, 128, 64},   {0.1f, 64, 16},       // below 0.5 as 0.5
      {2.0f, 64, 128},   {3.0f, 64, 128},      // p = 0.5, above 2 as 2
      {1.5f, 0, 0},      {1.5f, 128, 161},     // p = 2/3
  };
  for (const Case& c : cases)
    EXPECT_EQ(GammaLevel(c.in, c.brightness), c.out) << c.brightness << " " << int(c.in);
}

TEST(PictureRules, PictureInTheWindow) {
  struct Case {
    float aspect;
    uint32_t w, h;
    Rect want;
  } cases[] = {
      {4.0f / 3, 640, 480, {0, 0, 640, 480}},
      {4.0f / 3, 800, 480, {80, 0, 640, 480}},    // wider: pillar boxes
      {4.0f / 3, 640, 600, {0, 60, 640, 480}},    // narrower: letterboxed
      {16.0f / 9, 1280, 720, {0, 0, 1280, 720}},
      {16.0f / 9, 1000, 1000, {0, 218.75f, 1000, 562.5f}},
  };
  for (const Case& c : cases) {
    const Rect r = PictureRect(c.aspect, c.w, c.h);
    EXPECT_FLOAT_EQ(r.x, c.want.x);
    EXPECT_FLOAT_EQ(r.y, c.want.y);
    EXPECT_FLOAT_EQ(r.w, c.want.w);
    EXPECT_NEAR(r.h, c.want.h, 1e-3);
  }
}

TEST(PictureRules, ShrinkTapsAtTheScaleSteps) {
  EXPECT_EQ(ShrinkTaps(1.0), 1u);
  EXPECT_EQ(ShrinkTaps(1.005), 1u);  // blitted directly
  EXPECT_EQ(ShrinkTaps(1.5), 2u);
  EXPECT_EQ(ShrinkTaps(2.0), 2u);
  EXPECT_EQ(ShrinkTaps(2.02), 3u);
  EXPECT_EQ(ShrinkTaps(4.0), 4u);
  EXPECT_EQ(ShrinkTaps(std::nan("")), 1u);
}

TEST(PictureRules, SideBars) {
  int left = -1, right = -1;
  EXPECT_FALSE(SideBars(640, 480, 4.0f / 3, 1.0f, left, right));  // the value restored each frame
  EXPECT_FALSE(SideBars(640, 480, 4.0f / 3, 0.9995f, left, right));
  ASSERT_TRUE(SideBars(640, 480, 4.0f / 3, 0.5f, left, right));
  EXPECT_EQ(left, 160);
  EXPECT_EQ(right, 480);
  // In a window wider than the picture the bars reach the window's edges.
  ASSERT_TRUE(SideBars(800, 480, 4.0f / 3, 0.75f, left, right));
  EXPECT_EQ(left, 160);
  EXPECT_EQ(right, 640);
}

TEST(PictureRules, MovieFrameOfTheSoundDelay) {
  double times[kMovieFrames] = {};
  bool held = true;
  EXPECT_EQ(PickMovieFrame(times, 0, 10, 0, held), 0u);
  // Ten frames 1/60 s apart ending at t = 10: no delay gives the newest.
  for (uint32_t k = 0; k < 10; ++k) times[k] = 10 - (9 - k) / 60.0;
  EXPECT_EQ(PickMovieFrame(times, 10, 10, 0, held), 9u);
  EXPECT_FALSE(held);
  // 50 ms back: the newest taken at or before 9.95 s.
  EXPECT_EQ(PickMovieFrame(times, 10, 10, 50, held), 6u);
  // Further back than the frames taken: the oldest, not held (the ring is not full).
  EXPECT_EQ(PickMovieFrame(times, 10, 10, 500, held), 0u);
  EXPECT_FALSE(held);
  // A full ring (frames 0..99, the last 32 kept) and a delay longer than it spans: the oldest kept, held.
  for (uint32_t k = 0; k < 100; ++k) times[k % kMovieFrames] = k / 60.0;
  EXPECT_EQ(PickMovieFrame(times, 100, 99 / 60.0, 1000, held), 68u);
  EXPECT_TRUE(held);
  EXPECT_EQ(PickMovieFrame(times, 100, 99 / 60.0, 0, held), 99u);
  EXPECT_FALSE(held);
}

TEST(PictureRules, ScreenshotNames) {
  const LocalTime t{2026, 3, 7, 9, 5, 4, 12};
  EXPECT_EQ(Stamp(t), "_2026-03-07_09-05-04");
  EXPECT_EQ(ScreenshotName("olvornx", "", t), "OLVORNX_2026-03-07_09-05-04_012.png");
  EXPECT_EQ(ScreenshotName("olvornx", Stamp(t) + "_pack.png", t), "OLVORNX_2026-03-07_09-05-04_pack.png");
}

TEST(PictureRules, CapturePictureHeader) {
  std::vector<uint8_t> px(3 * 2 * 4, 0x7F);
  const std::vector<uint8_t> f = Bmp(3, 2, px);
  ASSERT_EQ(f.size(), 54u + 24u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, &f[at], 2);
    return v;
  };
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(u32(2), 78u);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 3u);
  EXPECT_EQ(int32_t(u32(22)), -2);  // rows top-down
  EXPECT_EQ(u16(26), 1);
  EXPECT_EQ(u16(28), 32);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 24u);
  for (size_t i = 38; i < 54; ++i) EXPECT_EQ(f[i], 0) << i;
  EXPECT_EQ(f[54], 0x7F);
}

// A movie frame of w x h: black, with a lit film area of the given rectangle and luma.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, Area film, uint8_t luma) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  for (uint32_t y = film.top; y < film.bottom; ++y)
    for (uint32_t x = film.left; x < film.right; ++x) std::memset(&px[(size_t(y) * w + x) * 4], luma, 3);
  return px;
}

TEST(PictureRules, ArtShotFilmArea) {
  Area a;
  // Black bars above and below a bright film: cropped to the film (rows and columns exact).
  ASSERT_TRUE(FilmArea(Frame(640, 480, {0, 60, 640, 420}, 200), 640, 480, a));
  EXPECT_EQ(a.left, 0u);
  EXPECT_EQ(a.top, 60u);
  EXPECT_EQ(a.right, 640u);
  EXPECT_EQ(a.bottom, 420u);
  ASSERT_TRUE(FilmArea(Frame(640, 480, {100, 60, 540, 420}, 200), 640, 480, a));
  EXPECT_EQ(a.left, 100u);
  EXPECT_EQ(a.right, 540u);
  // Mostly black, too narrow, too low: not the film; the request stays.
  EXPECT_FALSE(FilmArea(Frame(640, 480, {0, 0, 0, 0}, 0), 640, 480, a));
  EXPECT_FALSE(FilmArea(Frame(640, 480, {0, 60, 640, 420}, 30), 640, 480, a));
  EXPECT_FALSE(FilmArea(Frame(640, 480, {200, 60, 500, 420}, 200), 640, 480, a));
  EXPECT_FALSE(FilmArea(Frame(640, 480, {0, 200, 640, 340}, 200), 640, 480, a));
  EXPECT_FALSE(FilmArea({}, 640, 480, a));
}

}  // namespace
