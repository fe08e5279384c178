// The fix's camera, draw and texture hooks in the stand-in game under Wine's own Direct3D 8: the
// projections the device holds after the game set them, the camera and level lines, 2D on a
// 21:9 screen, movie fitting, HUD sharpening against the formula worked out here, text colours
// and outlines, texture dumps named by a reference hash, and replacements with their failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "game_run.h"
#include "reference_hash.h"
#include "scene_picture.h"
#include "standin/draw_scenes.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

using namespace draw_scenes;

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr double kPi = 3.14159265358979323846;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    out.push_back(std::strtod(text.substr(at, comma - at).c_str(), nullptr));
    at = comma + 1;
  }
  return out;
}

// The projection the game set, as the stand-in makes it: vertical field of view in degrees.
struct Camera {
  double m11, m22, m33, m43;
};
Camera GameCamera(double fov, double aspect, double n, double f) {
  double y = 1 / std::tan(fov * kPi / 360);
  return {y / aspect, y, f / (f - n), -n * f / (f - n)};
}

void ExpectNear(const std::vector<double>& got, int index, double expected, double tolerance, const char* what) {
  ASSERT_EQ(got.size(), 16u) << what;
  EXPECT_NEAR(got[index], expected, tolerance) << what << " [" << index << "]";
}

int Channel(uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); }
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int s : {0, 8, 16})
    if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
  return true;
}

}  // namespace

TEST(Draw, CamerasAnd2DOnAWideScreen) {
  // 1280 x 540 (21:9), FieldOfView 150, DrawDistance 200.
  const std::string ini =
      "[Graphics]\r\nRenderer=native\r\nDisplayMode=windowed\r\nWidth=1280\r\nHeight=540\r\nFieldOfView=150\r\n"
      "DrawDistance=200\r\n[Video]\r\nSharperMovies=0\r\n[Log]\r\nDetailed=1\r\n[Frame]\r\nLimiter=0\r\n";
  GameRun run = Prepare(L"draw_wide", StandInOptions{}, ini.c_str(),
                        "Open=data\\game\\level01.scw\r\nDevice=1\r\nGameWindowed=1\r\nProjections=1\r\nScene3D=605\r\n"
                        "Wide2D=1\r\nMovie=data\\movies\\attrfmv.bik\r\nPastTheBuffer=1\r\n");
  CreateDirectoryW((run.folder + L"\\data\\game").c_str(), nullptr);
  WriteText(run.folder + L"\\data\\game\\level01.scw", "scene");
  Start(run);
  SCOPED_TRACE(Dump(run));
  ASSERT_EQ(run.exitCode, 0u);

  // What the device holds after each of the game's projections.
  const double S = 1280.0 / 540, theta60 = kPi / 3;
  const double fov60to90 = std::tan(theta60 / 2) / std::tan(kPi / 4);  // 150 % of 60 degrees
  const double cap150 = std::tan(kPi / 3) / std::tan(75 * kPi / 180);  // 120 degrees held at 150
  const double far2000_33 = 2000.0 / 1999, far2000_43 = -2000.0 / 1999;
  Camera c43 = GameCamera(60, 4.0 / 3, 1, 1000), c120 = GameCamera(120, 16.0 / 9, 1, 1000),
         z20 = GameCamera(20, 4.0 / 3, 1, 1000), c169 = GameCamera(60, 16.0 / 9, 1, 1000);
  struct Expected {
    const char* name;
    double m11, m22, m33, m34, m43;
  };
  const Expected expected[] = {
      // 4:3 widened to the screen (_11 x a / S), 60 degrees shown as 90, the far plane doubled.
      {"camera43", c43.m11 * (4.0 / 3) / S * fov60to90, c43.m22 * fov60to90, far2000_33, 1, far2000_43},
      {"camera120", c120.m11 * cap150, c120.m22 * cap150, far2000_33, 1, far2000_43},
      {"zoom20", z20.m11 * (4.0 / 3) / S, z20.m22, far2000_33, 1, far2000_43},  // never scaled
      {"reversed", c169.m11 * fov60to90, c169.m22 * fov60to90, -0.005 * 100 / 200, 1, 0.5},
      {"otherdepth", c169.m11 * fov60to90, c169.m22 * fov60to90, 0.5, 1, 0.1},  // depth left alone
      {"half34", c43.m11, c43.m22, c43.m33, 0.5, c43.m43},                       // not a camera
  };
  for (const Expected& e : expected) {
    std::vector<double> got = Numbers(run.Played(std::string("projection.") + e.name));
    ExpectNear(got, 0, e.m11, 1e-5, e.name);
    ExpectNear(got, 5, e.m22, 1e-5, e.name);
    ExpectNear(got, 10, e.m33, 1e-6, e.name);
    ExpectNear(got, 11, e.m34, 1e-7, e.name);
    ExpectNear(got, 14, e.m43, 1e-6, e.name);
  }
  // The 2D matrix narrowed to 16:9: _11 and _41 x 1.7777778 / 2.3703704.
  std::vector<double> flat = Numbers(run.Played("projection.flat"));
  ExpectNear(flat, 0, 2.0 / 640 * 0.75, 1e-7, "flat");
  ExpectNear(flat, 12, -0.75, 1e-6, "flat");
  ExpectNear(flat, 5, -2.0 / 480, 1e-7, "flat");
  // Terms that are not numbers: the game's own matrix, and a line.
  std::vector<double> nan = Numbers(run.Played("projection.nan"));
  ASSERT_EQ(nan.size(), 16u);
  EXPECT_TRUE(std::isnan(nan[5]));
  EXPECT_NEAR(nan[0], c43.m11, 1e-6);
  EXPECT_EQ(run.Played("world.kept"), "1");
  // Each camera kind once, and again after the level load the first present notices.
  const std::pair<const char*, int> lines[] = {
      {"graphics: camera: vertical FOV 60.0 deg, aspect 1.333 -> widened to the screen", 2},
      {"graphics: camera: vertical FOV 120.0 deg, aspect 1.778 -> NOT widened", 1},
      {"graphics: camera: vertical FOV 60.0 deg, aspect 1.778 -> NOT widened", 1},
      {"graphics: WARNING camera at aspect 1.778 is neither 4:3 nor the screen's 2.370: this view may look stretched "
       "or squeezed",
       2},
      {"graphics: camera: vertical FOV 20.0 deg, aspect 1.333 -> widened to the screen; zoom camera, FieldOfView not "
       "applied",
       1},
      {"graphics: WARNING draw distance: a camera's depth terms were not recognised (_33=0.500000 _43=0.1000); its far "
       "plane is unchanged",
       1},
      {"graphics: WARNING a projection with terms that are not numbers was passed on as the game set it", 1},
      {"graphics: 2D matrix _11=0.003125 _22=-0.004167 _41=-1.0000 _42=1.0000", 1}};
  for (auto [line, count] : lines) EXPECT_EQ(run.LogCount(line), count) << line;
  // The level's view once the game shows it; the live camera at the 600th present.
  EXPECT_EQ(run.LogCount("level view: game camera 60.0 deg vertical at 1.333 -> shown 90.0 deg at 2.370; near 1.00 far "
                         "1000 -> 2000 (draw distance 200%); fog table start 10 end 500 density 1.00000; 40 3D draws"),
            1);
  EXPECT_EQ(run.LogCount("graphics: live camera: game 60.0 deg vertical at 1.3333 aspect -> shown 90.0 deg at 2.3704 "
                         "aspect; depth terms _33=1.001001 _43=-1.0010"),
            1);
  EXPECT_EQ(CountMatching(run, R"(graphics: live scene: draw distance 200%, near 1\.00 far 1000\.0 -> 2000\.0, 3D draws this frame 40, fog enable=1 table=3 vertex=0 range=0 start 10\.0 end 500\.0 density 1\.00000 color 00000000)"), 1);
  // A 3D frame has no side bars.
  Picture scene(run.folder + L"\\scene3d.png");
  ASSERT_EQ(scene.width, 1280);
  EXPECT_EQ(scene.At(0, 270), 0x102030u);

  // 2D on the wide screen.
  const uint32_t kBlue = kBackground & 0xFFFFFF;
  struct Width {
    const char* picture;
    int row;
    uint32_t colour;
    int from, to;       // where the colour lies in the row
    uint32_t outside;   // at the row's first pixel
  };
  const Width widths[] = {
      {"fw.bottom", 530, 0xFF0000, 0, 1280, 0xFF0000},   // a band at the bottom edge: full width
      {"fw.picture", 270, 0xFF0000, 160, 1120, kBlue},   // filling the screen: a 16:9 picture
      {"fw.narrow", 270, 0x00FF00, 0, 1280, 0x00FF00},   // 128 x 512: full width
      {"fw.hud", 270, 0xFFFF00, 400, 880, kBlack},       // a HUD picture: narrowed; side bars
      {"fw.copy", 270, 0x8040FF, 448, 832, kBlue},       // a screen copy: full width, no bars
  };
  for (const Width& w : widths) {
    Picture p(run.folder + L"\\" + Wide(w.picture) + L".png");
    ASSERT_EQ(p.width, 1280) << w.picture;
    EXPECT_EQ(p.At(w.from, w.row), w.colour) << w.picture;
    EXPECT_EQ(p.Run(w.from, w.row), w.to - w.from) << w.picture;
    EXPECT_EQ(p.At(0, w.row), w.outside) << w.picture;
  }
  EXPECT_EQ(run.LogCount("graphics: full-screen 2D draw, texture 640x480, height 0.15 -> full width"), 1);
  EXPECT_EQ(run.LogCount("graphics: full-screen 2D draw, texture 640x480, height 1.00 -> 16:9 (picture)"), 1);
  EXPECT_EQ(run.LogCount("graphics: full-screen 2D draw, texture 128x512, height 1.00 -> full width"), 1);

  // A 4:3 movie: 280-pixel bars, the same in the second frame drawn from the unchanged buffer.
  EXPECT_EQ(run.LogCount("video: playing attrfmv.bik -> 4:3 with side bars"), 1);
  for (const wchar_t* name : {L"movie.1", L"movie.2"}) {
    Picture p(run.folder + L"\\" + name + L".png");
    ASSERT_EQ(p.width, 1280) << Utf8Of(name);
    EXPECT_EQ(p.Run(0, 270), 280) << Utf8Of(name);
    EXPECT_EQ(p.At(0, 270), kBlack) << Utf8Of(name);
    EXPECT_EQ(p.At(280, 270), 0xE0A020u) << Utf8Of(name);
    EXPECT_EQ(p.Run(280, 270), 720) << Utf8Of(name);
  }
  EXPECT_EQ(run.Played("movie.buffer.kept"), "1");
  EXPECT_EQ(CountMatching(run, R"(video: sharper cutscenes on .*)"), 0);  // SharperMovies=0
  EXPECT_EQ(CountMatching(run, R"(video: movie vertex [0-3] at .*)"), 8);

  // Vertices past the buffer: a line, the draw as the game made it.
  EXPECT_EQ(run.LogCount("graphics: a 2D draw names 4 vertices from 100000, past its vertex buffer of 1536 bytes; they "
                         "are not read"),
            1);
  EXPECT_EQ(run.Played("past.draw"), "0");
  // The slow-frame lines count draws now.
  EXPECT_EQ(CountMatching(run, R"(slow frame .* \| draws \d+ \(3D \d+\) \| .*)"),
            CountMatching(run, R"(slow frame .*)"));
}

namespace {

// The sharpening as defined: (C + k (C - mean of the four neighbours)) x vertex colour (x 2),
// the neighbours one texel away through `texel` (which clamps or wraps).
template <typename Texel>
uint32_t Sharpened(Texel texel, int x, int y, double k, uint32_t vertex, bool twice) {
  uint32_t out = 0;
  for (int s : {16, 8, 0}) {
    auto c = [&](int dx, int dy) { return Channel(texel(x + dx, y + dy), s) / 255.0; };
    double centre = c(0, 0), mean = (c(1, 0) + c(-1, 0) + c(0, 1) + c(0, -1)) / 4;
    double v = (centre + k * (centre - mean)) * (Channel(vertex, s) / 255.0) * (twice ? 2 : 1);
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    out |= static_cast<uint32_t>(std::lround(v * 255)) << s;
  }
  return out;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The hash of a 64 x 64 texture of a seed, and of the small ones, from their texels.
uint64_t SeedHash(int seed) {
  std::vector<std::vector<uint8_t>> rows(kSeedSize, std::vector<uint8_t>(kSeedSize * 4));
  for (int y = 0; y < kSeedSize; ++y)
    for (int x = 0; x < kSeedSize; ++x) {
      uint32_t texel = SeedTexel(seed, x, y);
      std::memcpy(&rows[y][x * 4], &texel, 4);
    }
  return ReferenceTextureHash(kSeedSize, kSeedSize, 21, rows);
}

void PutU32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// A DDS file: its header for w x h of `fourCC` (0: A8R8G8B8), then `data`.
std::string Dds(uint32_t w, uint32_t h, uint32_t fourCC, const std::string& data) {
  std::string f = "DDS ";
  PutU32(f, 124);
  PutU32(f, 0x1007);
  PutU32(f, h);
  PutU32(f, w);
  for (int i = 0; i < 3 + 11; ++i) PutU32(f, 0);  // pitch, depth, levels, reserved
  PutU32(f, 32);
  PutU32(f, fourCC ? 4 : 0x41);
  PutU32(f, fourCC);
  if (fourCC) {
    for (int i = 0; i < 5; ++i) PutU32(f, 0);
  } else {
    for (uint32_t v : {32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) PutU32(f, v);
  }
  for (int i = 0; i < 5; ++i) PutU32(f, 0);  // caps
  return f + data;
}

std::string SolidPng(int w, int h, uint32_t rgb) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgba[i] = static_cast<uint8_t>(rgb >> 16), rgba[i + 1] = static_cast<uint8_t>(rgb >> 8),
    rgba[i + 2] = static_cast<uint8_t>(rgb), rgba[i + 3] = 255;
  std::string out;
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                         &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A PNG's signature and a header saying 8192 x 8192, and nothing of a picture after it.
std::string HugePngHeader() {
  std::string f("\x89PNG\r\n\x1a\n", 8);
  f += std::string("\0\0\0\x0dIHDR", 8);
  f += std::string("\0\0\x20\0\0\0\x20\0\x08\x06\0\0\0", 13);
  f += std::string("\0\0\0\0", 4);  // the checksum is not read
  f += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return f;
}

}  // namespace

TEST(Draw, HudTextMoviesAndTextures) {
  // 1920 x 1080 borderless: the HUD amount is 50 %; dumps on; a replacement folder.
  GameRun run = Prepare(L"draw_hud", StandInOptions{}, "[Graphics]\r\nRenderer=native\r\n[Textures]\r\nDump=1\r\n",
                        "Device=1\r\nHud=1\r\nText=1\r\nMovie=data\\movies\\intro_fmv.bik\r\nTextures=12\r\n"
                        "DumpBacklog=32\r\n");
  const std::wstring replace = run.folder + L"\\QuennetFix\\textures\\replace";
  for (const wchar_t* dir : {L"\\QuennetFix", L"\\QuennetFix\\textures", L"\\QuennetFix\\textures\\replace"})
    CreateDirectoryW((run.folder + dir).c_str(), nullptr);
  std::wstring deep = replace;
  for (const wchar_t* dir : {L"a", L"b", L"c", L"d", L"e", L"f", L"g"}) {
    deep += std::wstring(L"\\") + dir;
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  auto name = [](int seed) { return Wide("64x64_" + Hex(SeedHash(seed))); };
  const uint32_t kGreen = 0x20C040, kBlueDds = 0x2040E0, kRed = 0xE02020, kYellow = 0xE0E020, kMagenta = 0xE020E0,
                 kWhite = 0xF0F0F0;
  std::string blue;
  for (int i = 0; i < 64 * 64; ++i) PutU32(blue, 0xFF000000 | kBlueDds);
  WriteText(replace + L"\\" + name(1) + L".png", SolidPng(64, 64, kGreen));
  WriteText(replace + L"\\" + name(2) + L".dds", Dds(64, 64, 0, blue));  // tried first
  WriteText(replace + L"\\" + name(2) + L".png", SolidPng(64, 64, kRed));
  WriteText(replace + L"\\" + name(3) + L".dds", Dds(1002, 1000, FourCC('D', 'X', 'T', '5'), std::string(1004 * 1000, '\0')));
  WriteText(replace + L"\\" + name(3) + L".png", SolidPng(64, 64, kYellow));
  WriteText(replace + L"\\" + name(4) + L".dds", Dds(64, 64, FourCC('D', 'X', 'T', '1'), std::string(10, '\0')));
  WriteText(replace + L"\\" + name(4) + L".png", SolidPng(64, 64, kMagenta));
  WriteText(replace + L"\\" + name(5) + L".png", HugePngHeader());
  WriteText(replace + L"\\" + name(6) + L".png", "not a picture, only named like one\r\n");
  WriteText(deep + L"\\" + name(7) + L".png", SolidPng(64, 64, kWhite));  // 7 folders deep
  WriteText(deep.substr(0, deep.size() - 2) + L"\\" + name(8) + L".png", SolidPng(64, 64, kWhite));  // 6 deep
  WriteText(replace + L"\\256x256_0123456789abcdef.png", SolidPng(4, 4, kWhite));
  WriteText(replace + L"\\256x256_0123456789ABCDEF.dds", Dds(4, 4, 0, std::string(64, '\0')));
  WriteText(replace + L"\\x_0123456789abcdeg.png", SolidPng(4, 4, kWhite));
  Start(run);
  SCOPED_TRACE(Dump(run));
  ASSERT_EQ(run.exitCode, 0u);

  // HUD pictures through the sharpening shader: MODULATE, MODULATE2X, and tiled 0..2 with its
  // own wrap addressing kept.
  EXPECT_EQ(run.LogCount("graphics: sharper HUD on (50% for 1080 lines)"), 1);
  Picture hud(run.folder + L"\\hud.png");
  ASSERT_EQ(hud.width, 1920);
  auto clamped = [](int x, int y) {
    auto c = [](int v) { return v < 0 ? 0 : v >= kCheckerSize ? kCheckerSize - 1 : v; };
    return CheckerTexel(c(x), c(y));
  };
  auto wrapped = [](int x, int y) { return CheckerTexel((x + 32) % kCheckerSize, (y + 32) % kCheckerSize); };
  int off = 0, checked = 0;
  for (int y = 0; y < kCheckerSize; ++y)
    for (int x = 0; x < kCheckerSize; ++x) {
      uint32_t plain = Sharpened(clamped, x, y, 0.5, kHudVertexColour, false);
      uint32_t twice = Sharpened(clamped, x, y, 0.5, kHudVertexColour, true);
      off += !Near(hud.At(kModulateX + x, kHudY + y), plain, 2);
      off += !Near(hud.At(kDoubleX + x, kHudY + y), twice, 2);
      checked += 2;
    }
  for (int y = 0; y < 2 * kCheckerSize; ++y)
    for (int x = 0; x < 2 * kCheckerSize; ++x, ++checked)
      off += !Near(hud.At(kTiledX + x, kHudY + y), Sharpened(wrapped, x, y, 0.5, kHudVertexColour, false), 2);
  EXPECT_EQ(off, 0) << "of " << checked << " pixels; at (100,100): " << std::hex << hud.At(kModulateX, kHudY)
                    << " for " << Sharpened(clamped, 0, 0, 0.5, kHudVertexColour, false);
  EXPECT_EQ(run.Played("hud.addressu.after"), "1");  // the game's wrap back after the sharpened draw

  // Text: black letters at 60 % over the background, one grey vertex left as it is, and a
  // button picture in its own colours in text coloured by the vertex alone.
  const uint32_t outline = 0x0D334D;  // the background x (1 - 0.6)
  EXPECT_TRUE(Near(std::stoul(run.Played("text.outline"), nullptr, 16), outline, 2)) << run.Played("text.outline");
  uint32_t grey = std::stoul(run.Played("text.grey"), nullptr, 16);
  EXPECT_TRUE(Near(grey, 0, 16)) << run.Played("text.grey");
  ASSERT_NE(run.Played("text.picture.texel"), "(none)");
  EXPECT_TRUE(Near(std::stoul(run.Played("text.picture.pixel"), nullptr, 16),
                   std::stoul(run.Played("text.picture.texel"), nullptr, 16), 2))
      << run.Played("text.picture.pixel");
  EXPECT_EQ(run.LogCount("graphics: text outlines drawn at 60%"), 1);
  EXPECT_EQ(run.LogCount("graphics: text drawn in its colour alone: button pictures keep their colours"), 1);

  // A film at 16:9: it fills the width, no bars; sharpened.
  EXPECT_EQ(run.LogCount("video: playing intro_fmv.bik -> film: fill width, thin bars"), 1);
  EXPECT_EQ(run.LogCount("video: sharper cutscenes on (70%)"), 1);
  for (const wchar_t* m : {L"movie.1", L"movie.2"}) {
    Picture p(run.folder + L"\\" + m + L".png");
    ASSERT_EQ(p.width, 1920) << Utf8Of(m);
    EXPECT_EQ(p.Run(0, 540), 1920) << Utf8Of(m);
    EXPECT_EQ(p.At(0, 540), 0xE0A020u) << Utf8Of(m);
  }

  // Dumps: 4 x 4 and 8 x 4 DXT1 (one row of 16 bytes) by their reference hashes, their RGBA the
  // texels; 3 x 3 never; no file left half written.
  const std::wstring dump = run.folder + L"\\QuennetFix\\textures\\dump\\";
  std::vector<std::vector<uint8_t>> small(4, std::vector<uint8_t>(16));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t texel = SmallTexel(x, y);
      std::memcpy(&small[y][x * 4], &texel, 4);
    }
  Picture four(dump + Wide("4x4_" + Hex(ReferenceTextureHash(4, 4, 21, small))) + L".png");
  ASSERT_EQ(four.width, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(four.At(x, y), SmallTexel(x, y) & 0xFFFFFF) << x << "," << y;
  std::string alpha = ReadText(dump + Wide("4x4_" + Hex(ReferenceTextureHash(4, 4, 21, small))) + L".png");
  int w = 0, h = 0, n = 0;
  unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(alpha.data()),
                                              static_cast<int>(alpha.size()), &w, &h, &n, 4);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba[3], SmallTexel(0, 0) >> 24);
  stbi_image_free(rgba);
  ASSERT_EQ(run.Played("textures.dxt1"), "1");
  std::vector<uint8_t> dxt(16);
  for (int i = 0; i < 16; ++i) dxt[i] = DxtByte(i);
  EXPECT_TRUE(FileExists(dump + Wide("8x4_" + Hex(ReferenceTextureHash(8, 4, FourCC('D', 'X', 'T', '1'), {dxt}))) + L".png"));
  WIN32_FIND_DATAW found;
  HANDLE none = FindFirstFileW((dump + L"3x3_*").c_str(), &found);
  EXPECT_EQ(none, INVALID_HANDLE_VALUE);
  if (none != INVALID_HANDLE_VALUE) FindClose(none);
  // Every file under its own name is whole: a dump is written under another name, then moved.
  HANDLE all = FindFirstFileW((dump + L"*.png").c_str(), &found);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  int pictures = 0;
  do {
    Picture p(dump + found.cFileName);
    EXPECT_GT(p.width, 0) << Utf8Of(found.cFileName);
    ++pictures;
  } while (FindNextFileW(all, &found));
  FindClose(all);
  EXPECT_GE(pictures, 12);
  EXPECT_EQ(run.LogCount("textures: dumping new textures to QuennetFix\\textures\\dump"), 1);

  // Replacements: eight entries (the PNG and DDS of one hash merged, the 7-deep one and the
  // wrong name not counted), four with a DDS.
  EXPECT_EQ(run.LogCount("textures: 8 replacement picture(s) in QuennetFix\\textures\\replace (4 as DDS)"), 1);
  Picture textures(run.folder + L"\\textures.png");
  ASSERT_EQ(textures.width, 1920);
  auto at = [&](int seed) { return textures.At(SeedX(seed) + 20, kSeedY + 20); };
  EXPECT_EQ(at(1), kGreen);
  EXPECT_EQ(at(2), kBlueDds);  // the DDS before the PNG
  EXPECT_EQ(at(3), kYellow);
  EXPECT_EQ(at(4), kMagenta);
  EXPECT_EQ(at(8), kWhite);
  // The game's own texture where no replacement could be used (drawn sharpened as a HUD picture).
  for (int seed : {5, 6, 7}) {
    auto texel = [seed](int x, int y) {
      auto c = [](int v) { return v < 0 ? 0 : v >= kSeedSize ? kSeedSize - 1 : v; };
      return SeedTexel(seed, c(x), c(y));
    };
    EXPECT_TRUE(Near(at(seed), Sharpened(texel, 20, 20, 0.5, 0xFFFFFFFF, false), 2)) << seed << ": " << std::hex << at(seed);
  }
  const std::string base = "textures: " + Utf8Of(replace) + "\\";
  for (const std::string& line :
       {"textures: replaced " + Utf8Of(name(1)), "textures: replaced " + Utf8Of(name(2)) + " (DDS)",
        "textures: replaced " + Utf8Of(name(3)), "textures: replaced " + Utf8Of(name(4)),
        base + Utf8Of(name(3)) + ".dds: DXT size must be a multiple of 4; trying the PNG",
        base + Utf8Of(name(4)) + ".dds is cut short; trying the PNG",
        base + Utf8Of(name(5)) + ".png is 8192x8192, larger than 4096x4096; the game's own texture is used",
        "textures: could not read " + Utf8Of(replace) + "\\" + Utf8Of(name(6)) + ".png"})
    EXPECT_EQ(run.LogCount(line), 1) << line;
  EXPECT_EQ(CountMatching(run, "textures: 2D picture 64x64_[0-9a-f]{16}\\.png"), kSeeds - 1);
  // 512 MiB of new textures at once: what the disk can't take in time is dropped, the game goes on.
  EXPECT_GE(CountMatching(run, R"(textures: 2048x2048_[0-9a-f]{16}\.png not dumped: more than 256 MiB of dumps are still waiting for the disk)"), 1);
}
