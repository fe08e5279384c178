// Black-box tests of drawing: the test port runs the synthetic title's scenes through the console
// Direct3D library into the Direct3D 12 renderer (on the tests' Vulkan driver, with the tests'
// shader compiler), and what the title reads back of its back buffer after each scene is checked
// at known pixels against values worked out from the console's documentation of the states it
// sets. Two runs, with XBE_PERF: one as it is, one with XBE_MERGE=1, which must draw the same
// pixels; their performance lines show the repeat path and merged draws of the closing frames.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port_run.h"
#include "title_scenes.h"

namespace fs = std::filesystem;
using namespace port_run;
using namespace title::scenes;

namespace {

struct ScenesRun {
  fs::path log;
  DWORD code = 0xFFFFFFFF;
  std::string text;
  std::vector<Picture> scenes;
};

// Runs the test port on a copy of the title with the scenes marker; the port and the tests'
// shader compiler in a folder of their own.
ScenesRun Run(const std::string& name, bool merge) {
  ScenesRun r;
  const std::wstring line = PrepareRun(fs::path(name).wstring(), L"mode_scenes", SCENES_COMPILER, r.log);
  const bool started = StartAndWait(line, 180000, &r.code,
                                    {{L"TITLE_D3D_RENDERERS", L"real"}, {L"XBE_PERF", L"1"}, {L"XBE_LOG_ALL", L"1"},
                                     {L"XBE_MERGE", merge ? L"1" : nullptr}});
  EXPECT_TRUE(started) << "could not start TitlePort";
  if (!started) return r;
  EXPECT_NE(r.code, DWORD(STILL_ACTIVE)) << "the port did not end";
  r.text = ReadText(r.log / L"titleport.log");
  for (uint32_t n = 0; n < kSceneCount; ++n) {
    wchar_t file[32];
    swprintf(file, 32, L"scene_%02u.raw", n);
    Picture p = ReadPicture(r.log / file);
    r.scenes.push_back(std::move(p));
  }
  return r;
}

const ScenesRun& Plain() {
  static const ScenesRun r = Run("scenes", false);
  return r;
}
const ScenesRun& Merged() {
  static const ScenesRun r = Run("scenes_merged", true);
  return r;
}

struct Rgb {
  double r, g, b;
};

// A pixel's colour within `tolerance` of the expected one (alpha not compared).
::testing::AssertionResult Near(const Picture& p, uint32_t x, uint32_t y, Rgb want, double tolerance = 2.0) {
  const uint32_t v = p.At(x, y);
  const double r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
  if (std::fabs(r - want.r) <= tolerance && std::fabs(g - want.g) <= tolerance && std::fabs(b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << r << "," << g << "," << b
                                       << ", not " << want.r << "," << want.g << "," << want.b;
}
Rgb Of(uint32_t argb) { return {double((argb >> 16) & 255), double((argb >> 8) & 255), double(argb & 255)}; }

// The last line of the log that begins with `start`.
std::string LastLine(const std::string& log, const std::string& start) {
  std::string found;
  size_t at = 0;
  while ((at = log.find(start, at)) != std::string::npos) {
    size_t end = log.find('\n', at);
    found = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!found.empty() && found.back() == '\r') found.pop_back();
    at = end == std::string::npos ? log.size() : end;
  }
  return found;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class Scenes : public ::testing::Test {
 protected:
  void SetUp() override {
    const ScenesRun& r = Plain();
    ASSERT_EQ(r.code, 0u) << r.text;
    for (uint32_t n = 0; n < kSceneCount; ++n) ASSERT_EQ(r.scenes[n].width, 640u) << "scene " << n << " not kept";
  }
  const Picture& Scene(uint32_t n) { return Plain().scenes[n]; }
};

TEST_F(Scenes, FlatAndGouraudTriangles) {
  // Flat shading takes the first vertex's colour (red); outside, the clear colour.
  const Picture& flat = Scene(kFlat);
  EXPECT_TRUE(Near(flat, 120, 120, Of(0xFF0000), 0));
  EXPECT_TRUE(Near(flat, 250, 120, Of(0xFF0000), 0));
  EXPECT_TRUE(Near(flat, 120, 250, Of(0xFF0000), 0));
  EXPECT_TRUE(Near(flat, 400, 400, Of(0x102030), 0));
  // Gouraud: red at (100, 100), green at (300, 100), blue at (100, 300), interpolated at the
  // pixel's centre.
  const Picture& g = Scene(kGouraud);
  for (auto [x, y] : {std::pair{150u, 150u}, {250u, 120u}, {110u, 280u}, {199u, 199u}}) {
    const double wb = (x + 0.5 - 100) / 200, wc = (y + 0.5 - 100) / 200, wa = 1 - wb - wc;
    EXPECT_TRUE(Near(g, x, y, {255 * wa, 255 * wb, 255 * wc}));
  }
  EXPECT_TRUE(Near(g, 299, 299, Of(0x102030), 0));
}

TEST_F(Scenes, TexturedQuads) {
  // A8R8G8B8 16x16 over 256x256 pixels, point filtered: texel (x, y) at (16x + 8, 16y + 8),
  // every channel as stored (alpha included).
  auto texel = [](uint32_t x, uint32_t y) {
    return (128 + 8 * x) << 24 | (16 * x) << 16 | (16 * y) << 8 | (255 - 16 * y);
  };
  const Picture& argb = Scene(kArgb);
  for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {3u, 7u}, {15u, 15u}, {8u, 2u}})
    EXPECT_EQ(argb.At(16 * x + 8, 16 * y + 8), texel(x, y)) << "texel " << x << "," << y;
  EXPECT_TRUE(Near(argb, 300, 300, Of(0x404040), 0));

  // DXT1 30x30 in 8x8 blocks of one colour each, linear (addressed by texels, 0 to 30), made as
  // 32x32: its 32 texels fill the quad, a block covers 32 pixels.
  auto expand = [](uint32_t v, int bits) { return double((v << (8 - bits)) | (v >> (2 * bits - 8))); };
  const Picture& dxt = Scene(kDxt1);
  for (auto [bx, by] : {std::pair{0u, 0u}, {7u, 0u}, {2u, 5u}, {7u, 7u}}) {
    const uint32_t r = bx * 32, g = by * 32, b = 255 - bx * 32;
    EXPECT_TRUE(Near(dxt, 32 * bx + 16, 32 * by + 16, {expand(r >> 3, 5), expand(g >> 2, 6), expand(b >> 3, 5)}))
        << "block " << bx << "," << by;
  }

  // P8 with two palettes: index x + 16y is red in the first, green and the rest blue in the
  // second.
  const Picture& p8 = Scene(kP8);
  for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {5u, 9u}, {15u, 15u}}) {
    const uint32_t i = x + 16 * y;
    EXPECT_TRUE(Near(p8, 16 * x + 8, 16 * y + 8, {double(i), 0, 0}, 0)) << "first palette, texel " << x << "," << y;
    EXPECT_TRUE(Near(p8, 320 + 16 * x + 8, 16 * y + 8, {0, double(i), double(255 - i)}, 0))
        << "second palette, texel " << x << "," << y;
  }

  // A8: yellow blended by the texel's alpha (16x + y) over blue.
  const Picture& a8 = Scene(kA8);
  for (auto [x, y] : {std::pair{0u, 0u}, {15u, 15u}, {8u, 3u}, {2u, 12u}}) {
    const double a = 16 * x + y;
    EXPECT_TRUE(Near(a8, 16 * x + 8, 16 * y + 8, {a, a, 255 - a})) << "texel " << x << "," << y;
  }
}

TEST_F(Scenes, DepthAndStencil) {
  const Picture& d = Scene(kDepth);
  EXPECT_TRUE(Near(d, 150, 150, Of(0xFF0000), 0)) << "red at 0.25";
  EXPECT_TRUE(Near(d, 250, 250, Of(0xFF0000), 0)) << "red in front of green and blue";
  EXPECT_TRUE(Near(d, 380, 380, Of(0x0000FF), 0)) << "blue at 0.5 in front of green at 0.75";
  EXPECT_TRUE(Near(d, 345, 345, Of(0xFFFF00), 0)) << "yellow at 0.6: blue wrote no depth";
  EXPECT_TRUE(Near(d, 60, 60, Of(0x0000FF), 0)) << "blue in front of the cleared depth";
  EXPECT_TRUE(Near(d, 460, 460, Of(0x000000), 0));
  const Picture& s = Scene(kStencil);
  EXPECT_TRUE(Near(s, 200, 200, Of(0x00FF00), 0)) << "where the stencil is 1";
  EXPECT_TRUE(Near(s, 150, 299, Of(0x00FF00), 0));
  EXPECT_TRUE(Near(s, 50, 50, Of(0x202020), 0)) << "stencil 0: nothing drawn";
  EXPECT_TRUE(Near(s, 400, 400, Of(0x202020), 0));
  EXPECT_TRUE(Near(s, 150, 150, Of(0x00FF00), 0)) << "the stencil pass wrote no colour";
}

TEST_F(Scenes, BlendingAlphaTestAndFog) {
  // Red at alpha 128/255 over grey 128 (source alpha, inverse source alpha); green 48 added.
  const Picture& b = Scene(kBlend);
  const double a = 128.0 / 255.0;
  EXPECT_TRUE(Near(b, 150, 150, {255 * a + 128 * (1 - a), 128 * (1 - a), 128 * (1 - a)}));
  EXPECT_TRUE(Near(b, 250, 250, {255 * a + 128 * (1 - a), 128 * (1 - a) + 48, 128 * (1 - a)}));
  EXPECT_TRUE(Near(b, 350, 350, {128, 176, 128}));
  EXPECT_TRUE(Near(b, 50, 50, {128, 128, 128}, 0));
  // Alpha test greater or equal 192: texel alpha 128 + 8x passes for x >= 8 only.
  const Picture& t = Scene(kAlphaTest);
  for (uint32_t x = 0; x < 16; ++x) {
    const uint32_t want = x >= 8 ? (128 + 8 * x) << 24 | (16 * x) << 16 | (16 * 4) << 8 | (255 - 16 * 4) : 0xFF404040;
    EXPECT_EQ(t.At(16 * x + 8, 16 * 4 + 8), want) << "column " << x;
  }
  // Linear fog from 0 to 1 at depth 0.5: half red, half the fog's blue.
  const Picture& f = Scene(kFog);
  EXPECT_TRUE(Near(f, 320, 240, {127.5, 0, 127.5}, 3));
  EXPECT_TRUE(Near(f, 170, 130, {127.5, 0, 127.5}, 3));
  EXPECT_TRUE(Near(f, 100, 100, Of(0x000000), 0));
}

TEST_F(Scenes, RenderTargetDrawnAndUsedAsATexture) {
  // The 64x64 target: green, red over its top left half; drawn 4x as large.
  const Picture& p = Scene(kTargetTexture);
  EXPECT_TRUE(Near(p, 16, 16, Of(0xFF0000), 0));
  EXPECT_TRUE(Near(p, 200, 20, Of(0xFF0000), 0));
  EXPECT_TRUE(Near(p, 240, 240, Of(0x00FF00), 0));
  EXPECT_TRUE(Near(p, 20, 240, Of(0x00FF00), 0));
  EXPECT_TRUE(Near(p, 300, 300, Of(0x404040), 0));
}

TEST_F(Scenes, BadInputIsLoggedAndLeftOut) {
  const ScenesRun& r = Plain();
  const Picture& p = Scene(kBadInput);
  // An address mode the console has not: drawn as wrap, which for these coordinates is the
  // picture itself.
  EXPECT_EQ(p.At(8, 8), (128u << 24 | 255u));
  EXPECT_EQ(p.At(248, 8), (248u << 24 | 240u << 16 | 255u));
  EXPECT_TRUE(Has(r.text, "d3d12: texture stage 0 has an address mode the console has not; drawn as the nearest it has"));
  // A texture whose memory is not in use: the stage samples nothing (transparent black).
  EXPECT_EQ(p.At(400, 100), 0u);
  EXPECT_TRUE(Has(r.text, "texture: 16x16 texture at 70000000"));
  // More vertices than any console draw: left out, and the run goes on.
  EXPECT_TRUE(Has(r.text, "gpu: a draw of 16777219 vertices left out (more than any console draw)"));
  EXPECT_TRUE(Near(p, 600, 400, Of(0x404040), 0));
}

TEST_F(Scenes, IdenticalDrawsTakeTheRepeatPath) {
  const ScenesRun& r = Plain();
  const Picture& p = Scene(kRepeat);
  for (uint32_t q = 0; q < kRepeatDraws; ++q)
    EXPECT_EQ(p.At(40 + 60 * q, 150), 0xFF000000u | (25 * q) << 16 | 0x8000u | (250 - 25 * q)) << "quad " << q;
  EXPECT_EQ(p.At(320, 350), 0xFFFFFFFFu) << "the strip";
  EXPECT_EQ(p.At(10, 10), 0xFF000000u);
  // Each frame: a clear, ten identical draws, a strip. The first draw after the clear finds its
  // state changed, the next nine repeat it, the strip has another vertex layout and finds the
  // pipeline, views and constants of the draw before.
  const std::string repeat = LastLine(r.text, "perf: repeat path ");
  EXPECT_EQ(repeat,
            "perf: repeat path 82% of draws; not taken: state changed 9%, no draw before it this frame 0%, something "
            "recorded between 0%, other vertex layout or 2D placement 9%")
      << r.text;
  EXPECT_EQ(LastLine(r.text, "perf: draws like the one before: "),
            "perf: draws like the one before: pipeline 9%, texture views 9%, vertex constants 9%, draw constants 9% | "
            "screen-space 18%, vertex programs 0%");
  EXPECT_EQ(LastLine(r.text, "perf: merged runs: "),
            "perf: merged runs: 0% of draws drawn 0.0 to a draw call (0 draw calls a frame instead of 0)");
}

TEST_F(Scenes, MergedDrawsAreOneDrawCallAndDrawTheSame) {
  const ScenesRun& m = Merged();
  ASSERT_EQ(m.code, 0u) << m.text;
  // The ten draws of each frame go out as one draw call.
  EXPECT_TRUE(Has(LastLine(m.text, "perf: merged runs: "),
                  "perf: merged runs: 91% of draws drawn 10.0 to a draw call (1 draw calls a frame instead of 10)"))
      << m.text;
  // Every scene has the same pixels as without merging.
  for (uint32_t n = 0; n < kSceneCount; ++n) {
    ASSERT_EQ(m.scenes[n].width, 640u) << "scene " << n;
    EXPECT_TRUE(m.scenes[n].bgra == Plain().scenes[n].bgra) << "scene " << n << " differs when merged";
  }
}

}  // namespace
