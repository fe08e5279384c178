// The post-processing pass's arithmetic: brightness curves, the colour lookup and its looks, the
// capture of gamma ramps, the back-off and the pass's quad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "notice_rules.h"
#include "post_logic.h"

namespace {

// A full-range linear ramp: 257 is 65535 / 255, so entry 0 is 0 and entry 255 is exactly 65535.
PostGammaRamp Identity() {
  PostGammaRamp ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
  return ramp;
}

// Plays the part of a locked volume texture with 64 texels each way and four 16-bit values per
// texel. PostFillLookup is given the row and slice pitch, so a fill that took the rows as tightly
// packed would put texels in the wrong place from the second row on.
struct Lookup {
  // The extra 64 * 64 * 4 bytes are the padding: 4 bytes for each of 64 rows in each of 64 slices.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPostLookupTexels * 8 + 64 * 64 * 4);
  // Rows padded by 4 bytes, as a driver may lay them out.
  static constexpr size_t kRow = 64 * 8 + 4, kSlice = kRow * 64;
  bool neutral = false;
  // Red steps along a row, green picks the row and blue the slice. The indices run from 0 to 63
  // and are not checked.
  const uint16_t* At(int r, int g, int b) const {
    return reinterpret_cast<const uint16_t*>(bytes.data() + b * kSlice + g * kRow + r * 8);
  }
};

Lookup Fill(const PostCurves& curves, PostLook look, int strength) {
  Lookup out;
  out.neutral = PostFillLookup(curves, look, strength, out.bytes.data(), Lookup::kRow, Lookup::kSlice);
  return out;
}

// The look worked out straight from its description, one texel at a time.
void ReferenceLook(const double in[3], double c, double p, double s, double vb, double g, const double t[3],
                   const double h[3], double strength, double out[3]) {
  double q[3];
  for (int i = 0; i < 3; ++i) {
    double x = std::min(std::max(in[i], 0.0), 1.0);
    // The power g bends the value first, then c stretches it around the pivot p, so a bent value
    // equal to p stays where it is.
    q[i] = p + (std::pow(x, g) - p) * c;
    if (q[i] < 0) q[i] = 0;
    // Above 0.9 the curve flattens towards 1.0 instead of clipping. White with the film numbers:
    // 0.3 + 0.7 * 1.12 = 1.084, which becomes 0.9 + 0.1 * tanh(1.84), about 0.995.
    if (q[i] > 0.9) q[i] = 0.9 + 0.1 * std::tanh((q[i] - 0.9) / 0.1);
  }
  // The Rec. 709 luma weights. They sum to 1, so a grey keeps its own value as L.
  double L = 0.2126 * q[0] + 0.7152 * q[1] + 0.0722 * q[2];
  double M = std::max(q[0], std::max(q[1], q[2])), m = std::min(q[0], std::min(q[1], q[2]));
  // (M - m) / (M + 0.0001) is 0 for a grey and close to 1 for a strong colour, so vb lifts pale
  // colours the most. The 0.0001 keeps black from dividing by zero.
  double S = ((1 - (M - m) / (M + 0.0001)) * vb + 1) * s;
  // The tint t fades in between black and L = 1/6 and out again towards white; the tint h grows
  // with L. Pure black therefore gets neither.
  double wL = std::min(6 * L, 1.0);
  for (int i = 0; i < 3; ++i) {
    double W = L + S * (q[i] - L) + wL * (1 - L) * t[i] + L * h[i];
    W = std::min(std::max(W, 0.0), 1.0);
    // Blends from the untouched input at strength 0 to the finished look at 1.
    out[i] = std::min(std::max(in[i] + strength * (W - in[i]), 0.0), 1.0);
  }
}

}  // namespace

TEST(PostCurves, BrightnessBendsTheCurve) {
  // 2.0 without a game ramp: entry j holds the square root of j / 63.
  PostCurves curves = PostBuildCurves(PostClampBrightness("2.0"), nullptr);
  // Half a step of 1/65535 is the largest error that rounding to the nearest 16-bit value can
  // cause.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 64; ++j)
      EXPECT_NEAR(curves.value[i][j] / 65535.0, std::sqrt(j / 63.0), 0.5 / 65535) << i << " " << j;
  EXPECT_FALSE(curves.neutral);
  // Entry 16 tells rounding from cutting off: sqrt(16 / 63) * 65535 is about 33026.54, so 33027 is
  // expected and not 33026.
  EXPECT_EQ(curves.value[1][16], uint16_t(std::trunc(std::sqrt(16 / 63.0) * 65535 + 0.5)));

  struct Case {
    const char* text;
    double value;
  };
  // The accepted range is 0.5 to 2.0, and text that gives no usable number falls back to 1.0. NaN
  // has its own case because comparisons with it are false, so it can slip through a clamp built
  // from them.
  const Case cases[] = {{"3", 2.0}, {"0.1", 0.5}, {"1.25", 1.25}, {"nan", 1.0}, {"bright", 1.0}, {"", 1.0}};
  for (const Case& c : cases) EXPECT_EQ(PostClampBrightness(c.text), c.value) << c.text;
}

TEST(PostCurves, NeutralOnlyCloseToIdentity) {
  PostGammaRamp identity = Identity();
  PostCurves curves = PostBuildCurves(1.0, &identity);
  EXPECT_TRUE(curves.neutral);
  for (int j = 0; j < 64; ++j) EXPECT_NEAR(curves.value[2][j], j / 63.0 * 65535, 1.0);
  EXPECT_TRUE(PostBuildCurves(1.0, nullptr).neutral);

  // A ramp 64 above the identity in the middle stays neutral; 65 above does not.
  PostGammaRamp raised = identity;
  // The raised stretch is wide enough for whole curve entries to fall inside it: entry 30 reads
  // ramp position 121.4, between two raised entries, so interpolation keeps the full 64.
  for (int i = 100; i < 160; ++i) raised.green[i] += 64;
  EXPECT_TRUE(PostBuildCurves(1.0, &raised).neutral);
  for (int i = 100; i < 160; ++i) raised.green[i] += 1;
  EXPECT_FALSE(PostBuildCurves(1.0, &raised).neutral);
  // The ramp is the identity here, so the small brightness change alone takes the curve out of the
  // neutral range.
  EXPECT_FALSE(PostBuildCurves(1.02, &identity).neutral);
}

TEST(PostCurves, FollowTheGameRampBetweenItsEntries) {
  PostGammaRamp ramp = Identity();
  for (int i = 0; i < 256; ++i) ramp.red[i] = static_cast<uint16_t>(65535 - i * 257);  // red inverted
  PostCurves curves = PostBuildCurves(1.0, &ramp);
  // Entry 1: u * 255 = 4.047..., between ramp entries 4 and 5.
  double x = 255.0 / 63, f = x - 4;
  // With f about 0.048 this is 65535 - 4.048 * 257, about 64494.76, which is stored as 64495.
  double red = ((65535 - 4 * 257) * (1 - f) + (65535 - 5 * 257) * f) / 65535;
  EXPECT_EQ(curves.value[0][1], uint16_t(std::trunc(red * 65535 + 0.5)));
  // The position is exactly 255 here. Starting from entry 254 gives entry 255 the full weight and
  // avoids a read of entry 256, past the end.
  EXPECT_EQ(curves.value[0][63], 0);  // the last entry reads ramp entries 254 and 255
  EXPECT_EQ(curves.value[0][0], 65535);
  EXPECT_FALSE(curves.neutral);
}

TEST(PostLookup, WithoutALookHoldsTheCurves) {
  PostCurves curves = PostBuildCurves(2.0, nullptr);
  // There are two ways to have no look: the original at full strength, and a real look at strength
  // 0.
  for (PostLook look : {PostLook::kOriginal, PostLook::kFilm}) {
    Lookup lookup = Fill(curves, look, look == PostLook::kFilm ? 0 : 100);
    EXPECT_FALSE(lookup.neutral);
    for (int probe : {0, 5, 31, 63}) {
      // Each channel gets its own index, 31, 32 and 15 for probe 31, so swapped axes would show
      // up.
      const uint16_t* texel = lookup.At(probe, 63 - probe, probe / 2);
      EXPECT_EQ(texel[0], curves.value[0][probe]);
      EXPECT_EQ(texel[1], curves.value[1][63 - probe]);
      EXPECT_EQ(texel[2], curves.value[2][probe / 2]);
      EXPECT_EQ(texel[3], 0xFFFF);
    }
  }
  EXPECT_TRUE(Fill(PostBuildCurves(1.0, nullptr), PostLook::kOriginal, 100).neutral);
}

TEST(PostLookup, LooksAgainstTheirDescription) {
  struct Look {
    PostLook look;
    const char* name;
    // These follow ReferenceLook's parameters in order: contrast, pivot, saturation, extra
    // saturation for pale colours, power, shadow tint and highlight tint.
    double c, p, s, vb, g, t[3], h[3];
  };
  const Look looks[] = {
      {PostLook::kFilm, "film", 1.12, 0.3, 1.06, 0.15, 0.97, {-0.012, 0.006, 0.028}, {0.045, 0.018, -0.03}},
      {PostLook::kVivid, "vivid", 1.08, 0.3, 1.3, 0.35, 0.93, {0, 0, 0}, {0.01, 0.005, 0}},
      {PostLook::kDark, "dark", 1.15, 0.3, 0.72, 0, 1.05, {-0.02, 0, 0.025}, {0.012, 0.006, -0.006}},
  };
  // White exercises the roll-off; the other two have a dominant red and a dominant green.
  const int probes[3][3] = {{63, 63, 63}, {40, 20, 8}, {3, 50, 33}};
  // Neutral curves leave index / 63 as the input of the look, which is what the reference is
  // given.
  PostCurves curves = PostBuildCurves(1.0, nullptr);
  for (const Look& l : looks) {
    EXPECT_STREQ(PostLookName(l.look), l.name);
    for (int strength : {100, 40}) {
      Lookup lookup = Fill(curves, l.look, strength);
      EXPECT_FALSE(lookup.neutral);
      for (const auto& probe : probes) {
        double in[3] = {probe[0] / 63.0, probe[1] / 63.0, probe[2] / 63.0}, want[3];
        ReferenceLook(in, l.c, l.p, l.s, l.vb, l.g, l.t, l.h, strength / 100.0, want);
        const uint16_t* texel = lookup.At(probe[0], probe[1], probe[2]);
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(texel[i], want[i] * 65535, 1.0) << l.name << " " << strength << " " << probe[0] << ","
                                                      << probe[1] << "," << probe[2] << " channel " << i;
        EXPECT_EQ(texel[3], 0xFFFF);
      }
    }
  }
  // White under the film look: rolled off above 0.9, then warmed, so blue falls below full.
  Lookup film = Fill(curves, PostLook::kFilm, 100);
  // Red is 0.995 + 0.995 * 0.045, which passes 1 and is clipped. Blue is 0.995 - 0.995 * 0.03,
  // about 0.965 or 63265.
  EXPECT_EQ(film.At(63, 63, 63)[0], 65535);
  EXPECT_LT(film.At(63, 63, 63)[2], 64000);
}

TEST(PostLooks, NamesAndSteps) {
  // Case does not matter, and unknown or null text gives the original.
  EXPECT_EQ(PostLookFromText("FiLm"), PostLook::kFilm);
  EXPECT_EQ(PostLookFromText("dark"), PostLook::kDark);
  EXPECT_EQ(PostLookFromText("sepia"), PostLook::kOriginal);
  EXPECT_EQ(PostLookFromText(nullptr), PostLook::kOriginal);
  PostLook look = PostLook::kOriginal;
  // Four steps from the original visit each look once and end where they began.
  const char* steps[] = {"film", "vivid", "dark", "original"};
  for (const char* name : steps) {
    look = PostNextLook(look);
    EXPECT_STREQ(PostLookName(look), name);
  }
  EXPECT_FALSE(PostLookActive(PostLook::kOriginal, 100));
  EXPECT_FALSE(PostLookActive(PostLook::kVivid, 0));
  EXPECT_TRUE(PostLookActive(PostLook::kVivid, 1));
}

TEST(PostRamps, CapturedOnceFromSwapChainZero) {
  PostRampCapture capture;
  PostGammaRamp ramp = Identity();
  EXPECT_EQ(capture.ramp(), nullptr);
  EXPECT_FALSE(capture.Offer(1, &ramp));  // another swap chain
  EXPECT_FALSE(capture.Offer(0, nullptr));
  EXPECT_EQ(capture.ramp(), nullptr);
  EXPECT_TRUE(capture.Offer(0, &ramp));
  EXPECT_FALSE(capture.Offer(0, &ramp));  // the same again: nothing to rebuild
  // One flipped bit makes a new ramp. Swap chain 0's next offer counts as a change, so the capture
  // must compare with its own copy: a kept pointer would see the ramp equal to itself.
  ramp.blue[7] ^= 1;
  EXPECT_FALSE(capture.Offer(1, &ramp));
  EXPECT_TRUE(capture.Offer(0, &ramp));
  EXPECT_EQ(capture.captures(), 2);
  ASSERT_NE(capture.ramp(), nullptr);
  EXPECT_EQ(std::memcmp(capture.ramp(), &ramp, sizeof ramp), 0);
}

TEST(PostRamps, BuiltRampUsableOnlyWhenGreenRises) {
  PostGammaRamp rising = Identity(), falling = Identity(), flat = Identity(), dip = Identity();
  // Red and blue still rise in the bad ramps, so green alone gets them refused.
  for (int i = 0; i < 256; ++i) falling.green[i] = uint16_t(65535 - i * 257), flat.green[i] = 30000;
  // Entry 99 is 25443, so the ramp falls here although its two ends are right; a check of the ends
  // would miss it.
  dip.green[100] = 0;
  EXPECT_TRUE(PostRampUsable(rising));
  EXPECT_FALSE(PostRampUsable(falling));
  EXPECT_FALSE(PostRampUsable(flat));
  EXPECT_FALSE(PostRampUsable(dip));
  PostRampCapture capture;
  EXPECT_FALSE(capture.OfferBuilt(falling));
  EXPECT_EQ(capture.ramp(), nullptr);
  EXPECT_TRUE(capture.OfferBuilt(rising));
  EXPECT_NE(capture.ramp(), nullptr);
}

TEST(PostRamps, BrightnessComparedBitForBit) {
  PostBrightnessWatch watch;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float values[3] = {-1.0f, -1.0f, -1.0f};
  EXPECT_FALSE(watch.Changed(values));  // the starting values
  float game[3] = {1.0f, 1.0f, 0.5f};
  EXPECT_TRUE(watch.Changed(game));
  EXPECT_FALSE(watch.Changed(game));
  // NaN is unequal to itself, so a float comparison would report a change on each call from here
  // on.
  game[2] = nan;
  EXPECT_TRUE(watch.Changed(game));
  EXPECT_FALSE(watch.Changed(game));  // a NaN that stays the same NaN
  // Two values change at once here; the step after it changes nothing but the sign bit of zero.
  game[0] = -0.0f, game[2] = 0.5f;
  EXPECT_TRUE(watch.Changed(game));
  game[0] = 0.0f;
  EXPECT_TRUE(watch.Changed(game));  // +0 and -0 differ in their bits
}

TEST(PostBackoff, WaitsLongerEachTimeThenGivesUp) {
  PostBackoff backoff;
  EXPECT_FALSE(backoff.Waiting());
  for (int failure = 1; failure < PostBackoff::kGiveUpAt; ++failure) {
    EXPECT_FALSE(backoff.Fail());
    // Each call to Waiting uses up one step of the wait, so counting the calls that return true
    // measures its length.
    int waited = 0;
    while (backoff.Waiting()) ++waited;
    EXPECT_EQ(waited, 120 * failure);
  }
  EXPECT_TRUE(backoff.Fail());
  // After Reset the next failure is again a first one and does not give up.
  backoff.Reset();
  EXPECT_FALSE(backoff.Fail());
  backoff.Succeeded();
  EXPECT_EQ(backoff.failures(), 0);
}

TEST(PostPass, QuadAndConstants) {
  PostVertex quad[4];
  PostQuad(640, 480, quad);
  // Direct3D 9 puts pixel centres at whole coordinates, so the quad is moved by half a pixel to
  // make texels and pixels line up.
  EXPECT_EQ(quad[0].x, -0.5f);
  EXPECT_EQ(quad[0].y, -0.5f);
  EXPECT_EQ(quad[3].x, 639.5f);
  EXPECT_EQ(quad[3].y, 479.5f);
  EXPECT_EQ(quad[1].uv[0][0], 1.0f);
  EXPECT_EQ(quad[1].uv[0][1], 0.0f);
  EXPECT_EQ(quad[2].uv[0][1], 1.0f);
  for (const PostVertex& v : quad) {
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.rhw, 1.0f);
    // The four taps sit half a texel off diagonally around the centre.
    EXPECT_FLOAT_EQ(v.uv[1][0], v.uv[0][0] - 0.5f / 640);
    EXPECT_FLOAT_EQ(v.uv[1][1], v.uv[0][1] - 0.5f / 480);
    EXPECT_FLOAT_EQ(v.uv[4][0], v.uv[0][0] + 0.5f / 640);
    EXPECT_FLOAT_EQ(v.uv[4][1], v.uv[0][1] + 0.5f / 480);
    EXPECT_FLOAT_EQ(v.uv[2][0] + v.uv[3][0], 2 * v.uv[0][0]);
  }
  float c[5][4];
  PostConstants(60, true, c);
  // Scale 63/64 and offset 0.5/64 map a colour onto texel centres: 0 goes to 0.5/64, the first
  // centre, and 1 to 63.5/64, the last.
  EXPECT_EQ(c[0][3], 63.0f / 64);
  EXPECT_EQ(c[1][0], 0.5f / 64);
  EXPECT_EQ(c[2][1], 0.0f);
  EXPECT_EQ(c[3][2], -0.25f);
  EXPECT_FLOAT_EQ(c[4][0], 0.6f);
  PostConstants(60, false, c);
  EXPECT_EQ(c[4][3], 0.0f);
  // The shader starts with the version token of pixel shader 1.4 and ends with the end token; the
  // size is in bytes, hence the division by 4.
  EXPECT_EQ(kPostShaderTokens[0], 0xFFFF0104u);
  EXPECT_EQ(kPostShaderTokens[kPostShaderBytes / 4 - 1], 0x0000FFFFu);
}

TEST(Notices, TimingAndPanel) {
  struct Timing {
    uint32_t ms, total, fadeStart, fadeLength;
  };
  // A duration of 0 means the default of 6000 ms. Long notices fade over their last 600 ms, the
  // short ones here from nine tenths of their time: 600 starts at 540, and 1 at 0 after cutting
  // off. Start and length add up to the total.
  const Timing timings[] = {{0, 6000, 5400, 600}, {500, 500, 450, 50}, {600, 600, 540, 60},
                            {4500, 4500, 3900, 600}, {1, 1, 0, 1}};
  for (const Timing& c : timings) {
    NoticeTiming t = NoticeTimes(c.ms);
    EXPECT_EQ(t.total, c.total) << c.ms;
    EXPECT_EQ(t.fadeStart, c.fadeStart) << c.ms;
    EXPECT_EQ(t.fadeLength, c.fadeLength) << c.ms;
  }
  // A 500 ms notice fades in over 300 ms, stays, and fades out from 450 to 500 ms.
  NoticeTiming t = NoticeTimes(500);
  EXPECT_EQ(NoticeAlpha(0, t), 0);
  // 150 of 300 ms is half of 255, 127.5, cut to 127. At 475 ms, 25 of the 50 fading ms are left,
  // which gives the same.
  EXPECT_EQ(NoticeAlpha(150, t), 127);
  EXPECT_EQ(NoticeAlpha(449, t), 255);
  EXPECT_EQ(NoticeAlpha(450, t), 255);
  EXPECT_EQ(NoticeAlpha(475, t), 127);
  EXPECT_EQ(NoticeAlpha(500, t), 0);

  struct Panel {
    int screen, width, height, margin;
  };
  // The width stays between 288 and 880, the height is a quarter of it, and the margin is the
  // screen height / 40 cut to a whole number: 1988 gives 49.
  const Panel panels[] = {{480, 288, 72, 12}, {647, 288, 72, 16}, {648, 288, 72, 16}, {1080, 480, 120, 27},
                          {1988, 880, 220, 49}, {2160, 880, 220, 54}};
  for (const Panel& c : panels) {
    NoticePanel p = NoticePanelFor(c.screen);
    EXPECT_EQ(p.width, c.width) << c.screen;
    EXPECT_EQ(p.height, c.height) << c.screen;
    EXPECT_EQ(p.margin, c.margin) << c.screen;
  }
}
