// The games' button prompts without the platform: the family rule, the resampler that places a
// picture in a 256 x 256 replacement, and the shading of the key cap over a drawn label.
#include <gtest/gtest.h>

#include <vector>

#include "common/prompts.h"

namespace {

using namespace games::prompts;

const uint8_t* Pixel(const gpu::pack::Image& image, int x, int y) {
  return image.levels[0].data() + (size_t(y) * image.width + x) * 4;
}

TEST(Prompts, AutoFollowsTheKeyboardOrThePadOnPortZero) {
  struct Case {
    int setting;
    bool keyboard, pad;
    int style, family;
  };
  const Case cases[] = {
      {kAuto, true, false, 1, kKeyboard},     {kAuto, true, true, 1, kPlayStation}, {kAuto, false, false, 2, kNintendo},
      {kAuto, false, true, 0, kXbox},         {kKeyboard, false, true, 1, kKeyboard}, {kNintendo, true, false, 1, kNintendo},
      {kXbox, true, false, 2, kXbox},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Choose(c.setting, c.keyboard, c.pad, c.style), c.family)
        << c.setting << " " << c.keyboard << " " << c.pad << " " << c.style;
  EXPECT_STREQ(FamilyName(kPlayStation), "playstation");
  EXPECT_STREQ(FamilyName(kNintendo), "nintendo");
  EXPECT_EQ(FamilyName(kXbox), nullptr);
  EXPECT_EQ(FamilyName(kKeyboard), nullptr);
}

// A picture: opaque red left of `split`, transparent green right of it.
gpu::pack::Image Halves(uint32_t side, uint32_t split) {
  gpu::pack::Image p;
  p.width = p.height = side;
  p.levels.assign(1, std::vector<uint8_t>(size_t{side} * side * 4));
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      uint8_t* px = &p.levels[0][(size_t(y) * side + x) * 4];
      if (x < split)
        px[0] = 255, px[3] = 255;
      else
        px[1] = 255;
    }
  return p;
}

TEST(Prompts, APictureOfTheReplacementsSizeIsCopiedWithClearPixelsBlack) {
  gpu::pack::Image p = Halves(256, 100), out;
  p.levels[0][4 * 5 + 3] = 0x80;  // half-transparent red stays red
  Place(p, {}, out);
  EXPECT_EQ(out.width, 256u);
  EXPECT_EQ(out.height, 256u);
  EXPECT_EQ(out.format, gpu::pack::kRgba8);
  ASSERT_EQ(out.levels.size(), 1u);
  EXPECT_EQ(Pixel(out, 5, 0)[0], 255);
  EXPECT_EQ(Pixel(out, 5, 0)[3], 0x80);
  for (int x : {0, 99}) EXPECT_EQ(Pixel(out, x, 7)[0], 255) << x;
  for (int x : {100, 255}) {
    EXPECT_EQ(Pixel(out, x, 7)[1], 0) << x;
    EXPECT_EQ(Pixel(out, x, 7)[3], 0) << x;
  }
}

TEST(Prompts, ALargerPictureIsAveragedByAlphaIntoItsSquare) {
  gpu::pack::Image p = Halves(512, 300), out;
  Place(p, {}, out);
  EXPECT_EQ(Pixel(out, 10, 10)[3], 255);
  EXPECT_EQ(Pixel(out, 200, 10)[3], 0);
  // 204 pixels from (20, 28), the framed icons' place; nothing outside it.
  Place(p, {0.078125f, 0.109375f, 0.796875f}, out);
  EXPECT_EQ(Pixel(out, 18, 100)[3], 0);
  EXPECT_EQ(Pixel(out, 20, 100)[3], 255);
  EXPECT_EQ(Pixel(out, 100, 26)[3], 0);
  EXPECT_EQ(Pixel(out, 100, 28)[3], 255);
  EXPECT_EQ(Pixel(out, 100, 232)[3], 0);
  // Across the edge of the halves the colour stays red while alpha falls: two samples of three.
  const uint8_t* edge = Pixel(out, 139, 100);
  EXPECT_EQ(edge[0], 255);
  EXPECT_EQ(edge[1], 0);
  EXPECT_EQ(edge[3], 170);
  // A smaller picture is enlarged.
  Place(Halves(64, 32), {}, out);
  EXPECT_EQ(Pixel(out, 127, 50)[3], 255);
  EXPECT_EQ(Pixel(out, 128, 50)[3], 0);
}

TEST(Prompts, PicturesWithoutPixelsPlaceNothing) {
  gpu::pack::Image empty, short_level = Halves(16, 8), out;
  short_level.levels[0].resize(10);
  for (const gpu::pack::Image* p : {&empty, &short_level}) {
    Place(*p, {}, out);
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0], std::vector<uint8_t>(256 * 256 * 4, 0));
  }
  Place(Halves(16, 8), {0, 0, 0}, out);
  EXPECT_EQ(out.levels[0], std::vector<uint8_t>(256 * 256 * 4, 0)) << "a square of size 0";
}

TEST(Prompts, TheKeyCapHasItsRimShadowShadedTopAndLabel) {
  std::vector<uint8_t> text(256 * 256 * 4, 0), rgba(256 * 256 * 4);
  // A label pixel in the middle of the key top.
  text[(size_t(128) * 256 + 128) * 4 + 1] = 255;
  Shade(kKeyCap256, text.data(), rgba.data());
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * 256 + x) * 4]; };
  for (int x : {0, 255})
    for (int y : {0, 255}) EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
  // The key top, darker downwards, blue-grey: 38g + 10 and 46g + 10.
  const uint8_t* top = at(120, 30);
  const uint8_t* low = at(120, 200);
  EXPECT_EQ(top[3], 255);
  EXPECT_EQ(top[0], top[1]);
  EXPECT_GT(top[2], top[0]);
  EXPECT_GT(top[0], low[0]);
  EXPECT_EQ(at(120, 120)[0], 41);
  EXPECT_EQ(at(120, 120)[2], 47);
  // The rim is grey, the shadow black and 80 % opaque, the label white.
  EXPECT_EQ(at(5, 120)[0], 150);
  EXPECT_EQ(at(245, 140)[0], 0);
  EXPECT_EQ(at(245, 140)[3], 204);
  EXPECT_EQ(at(128, 128)[0], 255);
  EXPECT_EQ(at(128, 128)[2], 255);
  EXPECT_EQ(StartHeight(kKeyCap256, 1), 158);
  EXPECT_EQ(StartHeight(kKeyCap256, 2), 128);
  EXPECT_EQ(StartHeight(kKeyCap256, 3), 92);
  EXPECT_EQ(StartHeight(kKeyCap256, 30), 92);
}

// The 128-pixel key is the 256-pixel one at half the size: the same rim, shadow, top and label
// at half the coordinates.
TEST(Prompts, TheSmallKeyCapIsTheLargeOneAtHalfTheSize) {
  std::vector<uint8_t> text(128 * 128 * 4, 0), rgba(128 * 128 * 4);
  text[(size_t(64) * 128 + 64) * 4 + 1] = 255;
  Shade(kKeyCap128, text.data(), rgba.data());
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * 128 + x) * 4]; };
  for (int x : {0, 127})
    for (int y : {0, 127}) EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(at(60, 15)[3], 255);
  EXPECT_EQ(at(60, 60)[0], 41);
  EXPECT_EQ(at(60, 60)[2], 47);
  EXPECT_EQ(at(2, 60)[0], 150);
  EXPECT_EQ(at(122, 70)[0], 0);
  EXPECT_EQ(at(122, 70)[3], 204);
  EXPECT_EQ(at(64, 64)[0], 255);
  EXPECT_EQ(StartHeight(kKeyCap128, 1), 79);
  EXPECT_EQ(StartHeight(kKeyCap128, 2), 64);
  EXPECT_EQ(StartHeight(kKeyCap128, 5), 46);
}

TEST(Prompts, ShrinkAveragesBlocksByAlphaIntoBgra) {
  gpu::pack::Image in;
  in.width = in.height = 64;
  in.format = gpu::pack::kRgba8;
  in.levels.assign(1, std::vector<uint8_t>(64 * 64 * 4, 0));
  auto px = [&](int x, int y) { return &in.levels[0][(size_t(y) * 64 + x) * 4]; };
  // Block (0, 0): one opaque red pixel and one half-transparent blue one; the rest transparent.
  px(0, 0)[0] = 255, px(0, 0)[3] = 255;
  px(1, 0)[2] = 255, px(1, 0)[3] = 85;
  // Block (1, 0): opaque green throughout.
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) px(x, y)[1] = 200, px(x, y)[3] = 255;
  std::vector<uint8_t> out(32 * 32 * 4, 0x5A);
  ASSERT_TRUE(Shrink(in, out.data()));
  EXPECT_EQ(out[0], 63);   // blue: 255 x 85 / 340
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 191);  // red: 255 x 255 / 340
  EXPECT_EQ(out[3], 85);   // (255 + 85) / 4
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8), (std::vector<uint8_t>{0, 200, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12), std::vector<uint8_t>(4, 0)) << "no alpha";
  for (uint32_t side : {48u, 0u}) {
    gpu::pack::Image odd = in;
    odd.width = odd.height = side;
    EXPECT_FALSE(Shrink(odd, out.data())) << side;
  }
  in.height = 32;
  EXPECT_FALSE(Shrink(in, out.data())) << "not square";
}

}  // namespace
