// The camera and draw rules apart from Direct3D: projections and their edge cases, 2D narrowing
// and the full-width decisions, the HUD amount and blending test, text colours and outlines,
// movie fitting and the sharpening shaders' tokens. Expected values are worked out here from the
// rules' own formulas, not from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "draw_rules.h"

namespace {

// Starts as all zeros, so the builders set just the terms they need. m[row][column] counts from 0,
// so _34 in Direct3D's naming is m[2][3]. As a struct it can be copied, which lets a test keep a
// matrix as it was before a rule changes it in place.
struct M {
  float m[4][4] = {};
};

// A camera of vertical field of view `fov` (degrees) and aspect `aspect` with standard depth
// from `n` to `f`, as Direct3D's perspective matrices are.
M Perspective(double fov, double aspect, double n, double f) {
  M p;
  // The cotangent of half the angle: fov * pi / 360 is half of fov in radians. For 60 degrees that
  // is 1 / tan(30 degrees), about 1.732.
  double yScale = 1 / std::tan(fov * M_PI / 360);
  p.m[0][0] = static_cast<float>(yScale / aspect);
  p.m[1][1] = static_cast<float>(yScale);
  // With w taken from z, depth n comes out as 0 and depth f as 1. For planes 1 and 1000, _33 is
  // about 1.001 and _43 about -1.001.
  p.m[2][2] = static_cast<float>(f / (f - n));
  p.m[2][3] = 1;
  p.m[3][2] = static_cast<float>(-n * f / (f - n));
  return p;
}

M Ortho() {
  M o;
  // Maps 640 x 480 pixel positions to clip space: x 0 to -1 and 640 to 1, y 0 to 1 and 480 to -1.
  // _34 stays 0 and _44 is 1, so w is 1 for each point, unlike in Perspective.
  o.m[0][0] = 2 / 640.0f, o.m[1][1] = -2 / 480.0f, o.m[2][2] = 1, o.m[3][0] = -1, o.m[3][1] = 1, o.m[3][3] = 1;
  return o;
}

// The inverse of the yScale step in Perspective, in degrees, so a matrix can be checked by the
// angle it really shows.
double Fov(const M& p) { return 2 * std::atan(1 / p.m[1][1]) * 180 / M_PI; }

// The defaults of 100 are percentages that scale nothing, so a case changes only the setting it
// names.
CameraSettings With(bool widescreen = true, int fov = 100, int distance = 100) {
  CameraSettings s;
  s.widescreen = widescreen, s.fieldOfView = fov, s.drawDistance = distance;
  return s;
}

constexpr float kSixteenNine = 1920.0f / 1080.0f;

}  // namespace

TEST(Projections, Recognised) {
  M camera = Perspective(60, 4.0 / 3, 1, 1000), twoD = Ortho(), half = camera;
  // Lies between the 0 of the 2D matrix and the 1 of the camera. The NaN and infinite matrices
  // below also differ from a recognised one in a single term, so that term alone must turn the
  // answer to Other.
  half.m[2][3] = 0.5f;
  M nan = camera;
  nan.m[1][1] = std::nanf("");
  M infinite = twoD;
  infinite.m[0][0] = INFINITY;
  EXPECT_EQ(ClassifyProjection(camera.m), Projection::Perspective);
  EXPECT_EQ(ClassifyProjection(twoD.m), Projection::Flat2D);
  EXPECT_EQ(ClassifyProjection(half.m), Projection::Other);  // _34 = 0.5: neither
  EXPECT_EQ(ClassifyProjection(nan.m), Projection::Other);
  EXPECT_EQ(ClassifyProjection(infinite.m), Projection::Other);
}

TEST(Projections, CamerasOfThePart) {
  struct Case {
    const char* what;
    double fov, aspect;  // the game's camera
    float screen;
    CameraSettings settings;
    // A negative value skips both angle checks. On the 5:4 screen the vertical view has to grow,
    // to about 63 degrees, and _22 itself is checked instead.
    double shownFov;     // expected vertical field of view shown (below 0: not checked)
    double shownAspect;  // expected |_22 / _11| shown
    bool changed;
  };
  // FieldOfView is a percentage of the game's own angle: 150 turns 60 degrees into 90, while 120
  // would become 180 and is held at 150.
  const Case cases[] = {
      {"4:3 on 16:9: widened", 60, 4.0 / 3, kSixteenNine, With(), 60, 16.0 / 9, true},
      {"4:3 on 16:9, WidescreenFix off", 60, 4.0 / 3, kSixteenNine, With(false), 60, 4.0 / 3, false},
      {"4:3 on 5:4: the horizontal view kept", 60, 4.0 / 3, 1.25f, With(), -1 /* not checked */, 1.25, true},
      {"4:3 on 4:3: as it is", 60, 4.0 / 3, 4.0f / 3, With(), 60, 4.0 / 3, false},
      {"FieldOfView 150 on 60 degrees: 90", 60, 16.0 / 9, kSixteenNine, With(true, 150), 90, 16.0 / 9, true},
      {"FieldOfView 150 on 120 degrees: held at 150", 120, 16.0 / 9, kSixteenNine, With(true, 150), 150, 16.0 / 9, true},
      {"a 20 degree zoom camera is never scaled", 20, 16.0 / 9, kSixteenNine, With(true, 150), 20, 16.0 / 9, false},
  };
  for (const Case& c : cases) {
    M p = Perspective(c.fov, c.aspect, 1, 1000);
    // Saved first because AdjustCamera writes its result into the same matrix.
    const float game11 = p.m[0][0], game22 = p.m[1][1];
    Camera cam = AdjustCamera(p.m, c.screen, c.settings);
    // True for the unchanged rows too: adjusted says the matrix could be worked with, changed says
    // that its terms were altered.
    EXPECT_TRUE(cam.adjusted) << c.what;
    EXPECT_EQ(cam.changed, c.changed) << c.what;
    // gameFov and gameAspect describe the camera as the game gave it, even when the matrix now
    // shows something else.
    EXPECT_NEAR(cam.gameFov, c.fov, 1e-3) << c.what;
    EXPECT_NEAR(cam.gameAspect, c.aspect, 1e-5) << c.what;
    EXPECT_NEAR(std::fabs(p.m[1][1] / p.m[0][0]), c.shownAspect, 1e-5) << c.what;
    if (c.shownFov > 0) {
      EXPECT_NEAR(Fov(p), c.shownFov, 1e-3) << c.what;
      EXPECT_NEAR(cam.shownFov, c.shownFov, 1e-3) << c.what;
    }
    // The extra checks are chosen by words in the row's description, so keep "5:4" and "widened"
    // when rewording those rows, or the checks no longer run.
    if (std::string(c.what).find("5:4") != std::string::npos) {
      // About 1.732 x 1.25 / 1.3333 = 1.624. Lowering _22 and leaving _11 alone shows more above
      // and below and keeps the width of the view.
      EXPECT_FLOAT_EQ(p.m[1][1], game22 * 1.25f / (4.0f / 3)) << c.what;  // _22 x S / a
      EXPECT_FLOAT_EQ(p.m[0][0], game11) << c.what;
    }
    if (std::string(c.what).find("widened") != std::string::npos)
      EXPECT_NEAR(p.m[0][0], game22 * 9 / 16, 1e-5) << c.what;  // _11 = _22 x 9 / 16
  }
}

TEST(Projections, DrawDistance) {
  // Near 1, far 1000 at 200 %: far 2000, _33 = 2000 / 1999, _43 = -2000 / 1999.
  M p = Perspective(60, 16.0 / 9, 1, 1000);
  Camera c = AdjustCamera(p.m, kSixteenNine, With(true, 100, 200));
  EXPECT_EQ(c.depth, Depth::Standard);
  EXPECT_NEAR(c.nearPlane, 1, 1e-4);
  // The far plane follows from _43 / (1 - _33). That difference is only about 0.001 here, so float
  // rounding is greatly magnified, hence the wider tolerance.
  EXPECT_NEAR(c.farPlane, 1000, 0.05);
  EXPECT_NEAR(c.newFar, 2000, 0.1);
  EXPECT_NEAR(p.m[2][2], 2000.0 / 1999, 1e-6);
  EXPECT_NEAR(p.m[3][2], -2000.0 / 1999, 1e-6);
  EXPECT_TRUE(c.changed);
  // Reversed depth (_33 slightly below 0, _43 above): _33 x 100 / d, the far plane d times.
  M r = Perspective(60, 16.0 / 9, 1, 1000);
  // The far plane is 0.5 / 0.005 = 100. At 50 % _33 doubles to -0.01, which gives 0.5 / 0.01 = 50.
  r.m[2][2] = -0.005f, r.m[3][2] = 0.5f;
  c = AdjustCamera(r.m, kSixteenNine, With(true, 100, 50));
  EXPECT_EQ(c.depth, Depth::Reversed);
  EXPECT_NEAR(c.farPlane, 100, 1e-3);
  EXPECT_NEAR(c.newFar, 50, 1e-3);
  EXPECT_FLOAT_EQ(r.m[2][2], -0.01f);
  // Other depth terms are left as they are.
  M other = Perspective(60, 16.0 / 9, 1, 1000);
  // Both terms are positive, which fits neither kind: standard depth has _43 below 0, reversed
  // depth has _33 below 0. The aspect already matches and FieldOfView is 100, so nothing else
  // could set changed.
  other.m[2][2] = 0.5f, other.m[3][2] = 0.1f;
  c = AdjustCamera(other.m, kSixteenNine, With(true, 100, 200));
  EXPECT_EQ(c.depth, Depth::Unknown);
  EXPECT_FALSE(c.changed);
  EXPECT_EQ(other.m[2][2], 0.5f);
  // A camera whose terms allow no work is passed as it is.
  M flat = Perspective(60, 16.0 / 9, 1, 1000);
  // With _22 at 0 there is no usable angle or aspect to work from.
  flat.m[1][1] = 0;
  EXPECT_FALSE(AdjustCamera(flat.m, kSixteenNine, With(true, 150, 200)).adjusted);
}

TEST(Projections, CameraLines) {
  EXPECT_EQ(CameraLine(60, 1.3333f, kSixteenNine, With()),
            "graphics: camera: vertical FOV 60.0 deg, aspect 1.333 -> widened to the screen");
  EXPECT_EQ(CameraLine(60, 1.3333f, kSixteenNine, With(false)),
            "graphics: camera: vertical FOV 60.0 deg, aspect 1.333 -> left as is (WidescreenFix off)");
  EXPECT_EQ(CameraLine(60, 1.3333f, 1.3333f, With()),
            "graphics: camera: vertical FOV 60.0 deg, aspect 1.333 -> already the screen's shape");
  EXPECT_EQ(CameraLine(20, 1.7778f, kSixteenNine, With(true, 120)),
            "graphics: camera: vertical FOV 20.0 deg, aspect 1.778 -> already the screen's shape; zoom camera, "
            "FieldOfView not applied");
  EXPECT_EQ(CameraLine(45, 2.0f, kSixteenNine, With()), "graphics: camera: vertical FOV 45.0 deg, aspect 2.000 -> NOT widened");
  EXPECT_EQ(CameraWarning(45, 2.0f, kSixteenNine, With()),
            "graphics: WARNING camera at aspect 2.000 is neither 4:3 nor the screen's 1.778: this view may look stretched "
            "or squeezed");
  // An empty text means no warning: a 4:3 camera gets widened, and with the widescreen setting off
  // even aspect 2.0 is passed over.
  EXPECT_EQ(CameraWarning(60, 1.3333f, kSixteenNine, With()), "");
  EXPECT_EQ(CameraWarning(45, 2.0f, kSixteenNine, With(false)), "");

  CameraKinds kinds;
  EXPECT_TRUE(kinds.Add(60, 1.333f));
  EXPECT_FALSE(kinds.Add(63, 1.335f));  // within 5 degrees and 0.01
  // 6 degrees from the 60 that is held. The refused 63 must not have been stored, or 66 would lie
  // within 5 degrees of it and be refused as well.
  EXPECT_TRUE(kinds.Add(66, 1.333f));
  // Adds 100 to 230 degrees in steps of 10, which with 60 and 66 makes 16 kinds.
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(kinds.Add(100 + 10 * i, 1.333f));
  // 500 is far from every angle held, so only the full list can refuse it.
  EXPECT_FALSE(kinds.Add(500, 1.333f));  // 16 held
  kinds.Clear();
  EXPECT_TRUE(kinds.Add(60, 1.333f));
}

TEST(TwoD, NarrowedAboveSixteenByNine) {
  EXPECT_TRUE(WiderThanWide(2560, 1080));
  EXPECT_FALSE(WiderThanWide(1920, 1080));
  // A screen slightly above 16:9 still counts as 16:9, and a height of 0 gives false.
  EXPECT_FALSE(WiderThanWide(1930, 1080));  // 1.787
  EXPECT_FALSE(WiderThanWide(640, 0));
  M o = Ortho(), n = o;
  // Ortho leaves these two terms at 0, where scaling would not show. With values in them, the loop
  // proves that all four rows of the x column are scaled.
  n.m[1][0] = 0.5f, n.m[2][0] = 0.25f;
  M expected = n;
  Narrow2D(n.m, ScreenAspect(2560, 1080));
  for (int r = 0; r < 4; ++r) {
    // Row 3 holds the shift, so scaling it too keeps the picture centred: the edges move from -1
    // and 1 to -0.75 and 0.75.
    EXPECT_NEAR(n.m[r][0], expected.m[r][0] * 0.75f, 1e-6) << r;  // 1.7777778 / 2.3703704
    EXPECT_EQ(n.m[r][1], expected.m[r][1]) << r;
  }
}

namespace {

// 2D vertices of 24 bytes: position, colour, texture coordinates.
struct V {
  float x, y, z;
  // At byte 12, right after the position; u and v follow at 16 and 20. The rules read raw bytes,
  // so a changed member order would break the tests that use them.
  uint32_t colour;
  float u, v;
};
std::vector<uint8_t> Bytes(const std::vector<V>& vs) {
  std::vector<uint8_t> b(vs.size() * sizeof(V));
  std::memcpy(b.data(), vs.data(), b.size());
  return b;
}
// Corners in triangle strip order, 4 x 24 = 96 bytes in all. u and v run from 0 at the first
// corner to u1 and v1 at the last.
std::vector<V> Quad(float x0, float y0, float x1, float y1, float u1 = 1, float v1 = 1, uint32_t colour = 0xFFFFFFFF) {
  return {{x0, y0, 0, colour, 0, 0}, {x1, y0, 0, colour, u1, 0}, {x0, y1, 0, colour, 0, v1}, {x1, y1, 0, colour, u1, v1}};
}

}  // namespace

TEST(TwoD, FullWidthDecisions) {
  // With an identity matrix the vertex positions are clip coordinates already: x from -1 to 1 is
  // the whole width.
  M identity;
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  struct Case {
    const char* what;
    std::vector<V> vertices;
    uint32_t tw, th;
    bool textured, copy;
    // Expected results. The band in pieces shows that full and spans are separate: it starts at
    // the left edge and ends at 0.1, so it goes across without spanning.
    bool full, picture, spans, copyWide;
  };
  const Case cases[] = {
      {"a 640x480 texture 0.3 high at the bottom edge", Quad(-1, -1, 1, -0.7f), 640, 480, true, false, true, false, true, false},
      {"the same filling the screen: a 16:9 picture", Quad(-1, -1, 1, 1), 640, 480, true, false, false, true, true, false},
      {"a 128x512 texture across the width", Quad(-1, -1, 1, 1), 128, 512, true, false, true, false, true, false},
      {"a screen copy, wherever it is drawn", Quad(-0.2f, -0.2f, 0.2f, 0.2f), 640, 480, true, true, true, false, false, true},
      {"untextured", Quad(-0.2f, -0.2f, 0.2f, 0.2f), 0, 0, false, false, true, false, false, false},
      {"a HUD picture in the middle", Quad(-0.2f, -0.2f, 0.2f, 0.2f), 64, 64, true, false, false, false, false, false},
      {"a band drawn in pieces, from one edge", Quad(-1, 0.7f, 0.1f, 1), 256, 256, true, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Bytes(c.vertices);
    FullWidthDraw d;
    // d only points into b, so b has to outlive the call to DecideFullWidth.
    d.textured = c.textured, d.screenCopy = c.copy, d.vertices = b.data(), d.bufferSize = b.size();
    d.first = 0, d.count = 4, d.matrix = identity.m, d.textureWidth = c.tw, d.textureHeight = c.th;
    FullWidthResult r = DecideFullWidth(d);
    EXPECT_EQ(r.fullWidth, c.full) << c.what;
    EXPECT_EQ(r.picture, c.picture) << c.what;
    EXPECT_EQ(r.spans, c.spans) << c.what;
    EXPECT_EQ(r.screenCopyWide, c.copyWide) << c.what;
  }
  // The key and height of the logged decisions.
  std::vector<uint8_t> b = Bytes(Quad(-1, -1, 1, -0.7f));
  FullWidthDraw d;
  d.vertices = b.data(), d.bufferSize = b.size(), d.count = 4, d.matrix = identity.m, d.textureWidth = 640,
  d.textureHeight = 480;
  FullWidthResult r = DecideFullWidth(d);
  EXPECT_NEAR(r.height, 0.3f, 1e-6);
  // The texture width sits from bit 20 and its height from bit 8. 480 << 8 stays below bit 20, so
  // the parts do not overlap here.
  EXPECT_EQ(r.key, (640u << 20) ^ (480u << 8) ^ 15u);
  // Vertices past the buffer, or none: only a screen copy goes across.
  d.first = 1;
  // Four vertices starting at the second need five, but the buffer holds four.
  EXPECT_FALSE(DecideFullWidth(d).fullWidth);
  d.screenCopy = true;
  EXPECT_TRUE(DecideFullWidth(d).fullWidth);
  d.first = 0, d.count = 0, d.screenCopy = false;
  EXPECT_FALSE(DecideFullWidth(d).fullWidth);
  d.count = 4, d.stride = 8;  // below 12
  EXPECT_FALSE(DecideFullWidth(d).fullWidth);
  // Sets the short stride back, so that the null pointer is what decides.
  d.stride = 0, d.vertices = nullptr;
  EXPECT_FALSE(DecideFullWidth(d).fullWidth);
}

TEST(TwoD, VertexRanges) {
  // A stride of 0 is accepted with 24-byte vertices and 4 x 24 = 96 just fits, whereas a stride of
  // 16 is refused below.
  EXPECT_TRUE(VertexRangeInside(96, 0, 0, 4, 24));
  EXPECT_TRUE(VertexRangeInside(96, 24, 2, 2, 24));
  // (2 + 3) x 24 = 120 bytes, past the 96; the line above ends exactly at 96.
  EXPECT_FALSE(VertexRangeInside(96, 24, 2, 3, 24));
  EXPECT_FALSE(VertexRangeInside(96, 16, 0, 4, 24));  // the stride is too small
  EXPECT_FALSE(VertexRangeInside(96, 24, 0xFFFFFFFFull, 0xFFFFFFFFull, 24));
  // 0x0AAAAAAA x 24 is 0xFFFFFFF0. Adding 24 would wrap to 8 in 32 bits and seem to lie inside the
  // buffer.
  EXPECT_FALSE(VertexRangeInside(4096, 24, 0x0AAAAAAAull, 1, 24));  // 32-bit byte offsets would wrap into the buffer
  // Each row is a Direct3D primitive type, a primitive count and the vertices needed: 7 triangles
  // take 21 as a list, but 4 strip triangles would take 6 and 2 take 4. Type 9 does not exist and
  // gives 0.
  const uint64_t counts[][3] = {{1, 7, 7}, {2, 7, 14}, {3, 7, 8}, {4, 7, 21}, {5, 2, 4}, {6, 5, 7}, {9, 5, 0}};
  for (const auto& c : counts) EXPECT_EQ(DrawVertexCount(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1])), c[2]) << c[0];
  EXPECT_EQ(DrawVertexCount(4, 0xFFFFFFFFu), 3ull * 0xFFFFFFFFu);
}

TEST(Hud, AmountsAndBlending) {
  // The amounts fit (lines - 480) / 12 held between 0 and 90: 1080 gives 50, 2160 would give 140
  // and is held at 90, and 360 would be negative and gives 0.
  const std::pair<uint32_t, int> amounts[] = {{1080, 50}, {1440, 80}, {2160, 90}, {480, 0}, {360, 0}, {720, 20}};
  for (auto [lines, amount] : amounts) EXPECT_EQ(HudAmount(lines), amount) << lines;

  // Operations: 1 disables, 2 and 3 select the first or second argument, 4 modulates, 5 modulates
  // 2x. Arguments: 0 is the diffuse colour, 1 the current one, 2 the texture. Stage 1 is off by
  // default.
  auto states = [](uint32_t op, uint32_t a1, uint32_t a2, uint32_t aop, uint32_t aa1, uint32_t aa2, uint32_t s1 = 1,
                   uint32_t s1a2 = 0, uint32_t s1aop = 1, uint32_t s1aa1 = 0, uint32_t s1aa2 = 0) {
    StageStates s;
    s.colorOp = op, s.colorArg1 = a1, s.colorArg2 = a2, s.alphaOp = aop, s.alphaArg1 = aa1, s.alphaArg2 = aa2;
    s.stage1ColorOp = s1, s.stage1ColorArg2 = s1a2, s.stage1AlphaOp = s1aop, s.stage1AlphaArg1 = s1aa1,
    s.stage1AlphaArg2 = s1aa2;
    return s;
  };
  struct Case {
    const char* what;
    StageStates s;
    HudBlending expected;
  };
  const Case cases[] = {
      {"modulate texture by diffuse, stage 1 off", states(4, 2, 0, 4, 2, 0), HudBlending::Sharpen},
      {"the arguments the other way round", states(4, 0, 2, 4, 0, 2), HudBlending::Sharpen},
      {"modulate 2x", states(5, 2, 0, 5, 2, 0), HudBlending::SharpenDouble},
      {"colour modulate, alpha select", states(4, 2, 0, 2, 2, 0), HudBlending::Other},
      {"an argument with a modifier", states(4, 0x12, 0, 4, 2, 0), HudBlending::Other},
      {"stage 1 passes the current colour on", states(4, 2, 0, 4, 2, 0, 3, 1, 3, 0, 1), HudBlending::Sharpen},
      {"stage 1 passes it, alpha by its first argument", states(4, 2, 0, 4, 2, 0, 3, 1, 2, 1, 0), HudBlending::Sharpen},
      {"stage 1 passes the colour, but not the alpha", states(4, 2, 0, 4, 2, 0, 3, 1, 4, 1, 0), HudBlending::Other},
      {"stage 1 modulates", states(4, 2, 0, 4, 2, 0, 4, 1), HudBlending::Other},
      {"texture alone", states(2, 2, 0, 2, 2, 0), HudBlending::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(HudBlendingOf(c.s), c.expected) << c.what;
}

TEST(Text, ColoursAndOutlines) {
  struct Case {
    const char* what;
    uint32_t op, a1, a2;
    bool white, pictures;
    bool change;
    uint32_t newOp, newA1, newA2;
    int note;
  };
  // Argument 0x22 is the texture with its alpha replicated into the colour. The note is 1 for
  // white letters, 2 for pictures and 3 where doubling is brought down to plain modulation.
  const Case cases[] = {
      {"the vertex colour alone, white letters", 2, 0, 2, true, false, true, 4, 2, 0, 1},
      {"the vertex colour as the second argument", 3, 2, 0, false, true, true, 4, 2, 0, 2},
      {"alpha replicated, modulated", 4, 0x22, 0, false, true, true, 4, 2, 0, 2},
      {"alpha replicated, modulated 2x", 5, 0, 0x22, true, false, true, 5, 2, 0, 1},
      {"double brightness with pictures", 5, 2, 0, false, true, true, 4, 2, 0, 3},
      {"double brightness without pictures", 5, 2, 0, true, false, false, 0, 0, 0, 0},
      {"plain modulation: nothing to do", 4, 2, 0, false, true, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TextColour t = TextColourFix(c.op, c.a1, c.a2, c.white, c.pictures);
    EXPECT_EQ(t.change, c.change) << c.what;
    // The zeros in the unchanged rows are fillers, not expected values.
    if (!c.change) continue;
    EXPECT_EQ(t.colorOp, c.newOp) << c.what;
    EXPECT_EQ(t.colorArg1, c.newA1) << c.what;
    EXPECT_EQ(t.colorArg2, c.newA2) << c.what;
    EXPECT_EQ(t.note, c.note) << c.what;
  }

  std::vector<uint8_t> black = Bytes(Quad(0, 0, 10, 10, 1, 1, 0xFF000000));
  EXPECT_TRUE(AllVerticesBlack(black.data(), 24, 0, 4));
  // No vertices count as not black, so an empty draw is not taken for an outline.
  EXPECT_FALSE(AllVerticesBlack(black.data(), 24, 0, 0));
  std::vector<V> grey = Quad(0, 0, 10, 10, 1, 1, 0x80000000);  // only the alpha is set: black
  // Only the last vertex turns grey, so the answer depends on whether the count reaches it.
  grey[3].colour = 0xFF808080;
  std::vector<uint8_t> g = Bytes(grey);
  EXPECT_TRUE(AllVerticesBlack(g.data(), 24, 0, 3));
  EXPECT_FALSE(AllVerticesBlack(g.data(), 24, 0, 4));

  std::vector<uint8_t> rows = Bytes(Quad(0, 0, 10, 10, 0.5f, 0.4f));
  EXPECT_TRUE(ShowsPictureRows(rows.data(), 24, 0, 4, 0.39f));
  // The largest v is exactly 0.4, so the limit itself does not count: v has to go beyond it.
  EXPECT_FALSE(ShowsPictureRows(rows.data(), 24, 0, 4, 0.4f));
  std::vector<uint8_t> tiled = Bytes(Quad(0, 0, 10, 10, 2, 2));
  EXPECT_TRUE(TexturesWrap(tiled.data(), 24, 0, 4));
  // Slightly past 1 is tolerated and not taken for tiling.
  std::vector<uint8_t> once = Bytes(Quad(0, 0, 10, 10, 1.005f, 1));
  EXPECT_FALSE(TexturesWrap(once.data(), 24, 0, 4));
}

TEST(Movies, Fitting) {
  struct Case {
    int fit;
    uint32_t w, h;
    bool apply;
    double o, m;
    int bar;
  };
  // At 2560 x 1080, o is 4:3 over the screen's aspect, 1.3333 / 2.3704 = 0.5625. The picture is
  // then 1440 wide, leaving (2560 - 1440) / 2 = 560 for each bar.
  const Case cases[] = {
      {2, 2560, 1080, true, 0.5625, 1, 560},
      {2, 1280, 540, true, 0.5625, 1, 280},
      {1, 1920, 1080, true, 1, 4.0 / 3, 0},
      {1, 2560, 1080, true, 1.3636364 * 0.5625, 1.3636364, 298},
      {2, 1920, 1080, true, 0.75, 1, 240},
      {0, 2560, 1080, false, 1, 1, 0},  // stretched
      {2, 1280, 1024, false, 1, 1, 0},  // narrower than 1.3433334
  };
  for (const Case& c : cases) {
    MovieFitting f = FitMoviePicture(c.fit, c.w, c.h);
    EXPECT_EQ(f.apply, c.apply) << c.fit << " " << c.w;
    EXPECT_NEAR(f.o, c.o, 1e-6) << c.fit << " " << c.w;
    EXPECT_NEAR(f.m, c.m, 1e-6) << c.fit << " " << c.w;
    EXPECT_EQ(f.bar, c.bar) << c.fit << " " << c.w;
  }
  MovieFitting f = FitMoviePicture(2, 1280, 540);
  float x = 0, y = 540;
  // Changes x and y in place: the left edge moves in by the bar's 280 pixels and the bottom edge
  // stays at 540.
  FitMovieVertex(f, 1280, 540, &x, &y);
  EXPECT_FLOAT_EQ(x, 280);
  EXPECT_FLOAT_EQ(y, 540);
}

TEST(Sharpening, ShaderTokensAndConstants) {
  // 252 bytes are 63 tokens of 4 bytes and 268 are 67, so the end tokens checked below stand at
  // indexes 62 and 66.
  EXPECT_EQ(sizeof kSharpenShader, 252u);
  EXPECT_EQ(sizeof kSharpenShaderDouble, 268u);
  EXPECT_EQ(kSharpenShader[0], 0xFFFF0104u);  // ps.1.4
  EXPECT_EQ(kSharpenShader[62], 0x0000FFFFu);
  EXPECT_EQ(kSharpenShaderDouble[66], 0x0000FFFFu);
  // Compares tokens 0 to 61 and stops before the end token of the shorter shader, where the longer
  // one has its extra instruction.
  EXPECT_EQ(std::memcmp(kSharpenShader, kSharpenShaderDouble, 62 * 4), 0);  // the same but the doubling
  int phases = 0;
  // 0x0000FFFD is the phase marker, which ps.1.4 allows once to split a shader in two.
  for (uint32_t t : kSharpenShader) phases += t == 0x0000FFFD;
  EXPECT_EQ(phases, 1);

  float c[6][4];
  SharpenConstants(64, 32, 50, c);
  // The first four rows are steps of one texel along x and y, both ways. Width and height differ,
  // so swapped axes would show: 1/64 against 1/32.
  const float expected[6][4] = {{1 / 64.0f, 0, 0, 0},   {-1 / 64.0f, 0, 0, 0},         {0, 1 / 32.0f, 0, 0},
                                {0, -1 / 32.0f, 0, 0}, {-0.25f, -0.25f, -0.25f, -0.25f}, {0.5f, 0.5f, 0.5f, 0}};
  for (int r = 0; r < 6; ++r)
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[r][i], expected[r][i]) << r << "," << i;
}
