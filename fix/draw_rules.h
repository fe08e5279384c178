// The rules of the fix's camera and draw hooks apart from Direct3D: which projection a matrix is,
// how a 4:3 camera is widened, its field of view scaled and its far plane moved, how 2D is
// narrowed on wide screens and which 2D draws still cover the whole width, the HUD's sharpening
// amount and blending test, the text colour and outline rules, movie fitting, and the sharpening
// shaders' tokens and constants. Plain C++ (no windows.h), so it is also built and tested on
// Linux. Matrices are Direct3D's row-major 4 x 4 floats: m[r][c] is _(r+1)(c+1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 16:9 as the game's constant (0x3FE38E39, a hair above 16/9), and what counts as wider.
constexpr float kWide = 1.7777778f;
constexpr float kWiderThanWide = 1.7877778f;
constexpr float kDegreesPerRadian = 57.29578f;

enum class Projection { Perspective, Flat2D, Other };
// A projection with a term that is not a number or infinite is Other.
Projection ClassifyProjection(const float m[4][4]);
bool MatrixFinite(const float m[4][4]);

// Render width / render height, as the hooks compare it (1.3333334 before a size is known).
float ScreenAspect(uint32_t width, uint32_t height);
bool WiderThanWide(uint32_t width, uint32_t height);

// The 2D matrix narrowed to a centred 16:9 area of a screen of aspect `aspect`.
void Narrow2D(float m[4][4], float aspect);

struct CameraSettings {
  bool widescreen = true;  // [Graphics] WidescreenFix
  int fieldOfView = 100;   // percent
  int drawDistance = 100;  // percent
};

enum class Depth { Standard, Reversed, Unknown };

// What a perspective camera was and what it is shown as.
struct Camera {
  float gameFov = 0, gameAspect = 0;    // degrees; |_22 / _11|
  float shownFov = 0, shownAspect = 0;
  float z33 = 0, z43 = 0;               // the game's depth terms
  float nearPlane = 0, farPlane = 0, newFar = 0;
  Depth depth = Depth::Unknown;
  bool adjusted = false;  // the terms allowed the work (_11 not 0, _22 above 0)
  bool changed = false;   // `m` differs from the game's
};

// The game's vertical field of view (degrees, 0 when _22 <= 0) and aspect (0 when _11 is 0).
float CameraVerticalFov(const float m[4][4]);
float CameraAspect(const float m[4][4]);
// Widens a 4:3 camera to the screen, scales its field of view and moves its far plane, in place.
Camera AdjustCamera(float m[4][4], float screenAspect, const CameraSettings& settings);

// The camera kinds already logged (up to 16), and the line of a new one.
class CameraKinds {
 public:
  static constexpr int kMax = 16;
  // True when {fov, aspect} is new and was taken in.
  bool Add(float fov, float aspect);
  void Clear() { count_ = 0; }

 private:
  float fov_[kMax], aspect_[kMax];
  int count_ = 0;
};
std::string CameraLine(float fov, float aspect, float screenAspect, const CameraSettings& settings);
// The warning for a camera neither 4:3 nor the screen's shape; empty when none.
std::string CameraWarning(float fov, float aspect, float screenAspect, const CameraSettings& settings);

// A 2D draw's full-width decision while 2D is narrowed.
struct FullWidthDraw {
  bool textured = true;
  bool screenCopy = false;
  const uint8_t* vertices = nullptr;  // the buffer's CPU copy; null when the buffer isn't watched
  size_t bufferSize = 0;
  uint32_t stride = 0;  // 0: 24
  uint64_t first = 0, count = 0;
  const float (*matrix)[4] = nullptr;  // the game's 2D matrix
  uint32_t textureWidth = 0, textureHeight = 0;
};
struct FullWidthResult {
  bool fullWidth = false;
  bool picture = false;         // spans the width but stays 16:9 (`fullScreenPicture`)
  bool screenCopyWide = false;  // a screen copy drawn across the width
  bool spans = false;           // spans the width: `key`, `height` and the line apply
  uint32_t key = 0;
  float height = 0;             // in clip units (2 is the whole screen)
  bool band = false;            // a shading band drawn in pieces
};
FullWidthResult DecideFullWidth(const FullWidthDraw& draw);
// The vertex range lies inside the buffer (stride 0 counts as 24, at least `minimumStride`).
bool VertexRangeInside(size_t bufferSize, uint32_t stride, uint64_t first, uint64_t count, uint32_t minimumStride);

// Vertices of a non-indexed draw: point list n, line list 2n, line strip n + 1, triangle list
// 3n, strip and fan n + 2 (Direct3D's primitive types 1 to 6).
uint64_t DrawVertexCount(uint32_t primitiveType, uint32_t primitives);

// The HUD sharpening amount in percent for the shown lines: trunc((lines / 480 - 1) x 40) in 0..90.
int HudAmount(uint32_t lines);

// Texture stage states as the HUD decision and the text rules read them.
struct StageStates {
  uint32_t colorOp = 0, colorArg1 = 0, colorArg2 = 0, alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
  uint32_t stage1ColorOp = 0, stage1ColorArg2 = 0, stage1AlphaOp = 0, stage1AlphaArg1 = 0, stage1AlphaArg2 = 0;
};
enum class HudBlending { Sharpen, SharpenDouble, Other };
HudBlending HudBlendingOf(const StageStates& s);

// The text colour rule: the states to draw with so that button pictures keep their colours.
struct TextColour {
  bool change = false;
  uint32_t colorOp = 0, colorArg1 = 0, colorArg2 = 0;
  int note = 0;  // 1 white letters, 2 a coloured font, 3 double brightness: which line to log once
};
TextColour TextColourFix(uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, bool lettersWhite,
                         bool showsPictures);
// Every vertex's diffuse colour (byte 12 of each vertex) is black; none when the range is empty.
bool AllVerticesBlack(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count);
// Some vertex's v (byte 20) lies past `rowV`, the font's first picture row (below its letters).
bool ShowsPictureRows(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count, float rowV);
// Some vertex's u or v (bytes 16 and 20) lies outside -0.01 .. 1.01.
bool TexturesWrap(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count);

// How a movie picture is fitted: horizontal and vertical scales about the centre, and the width
// of the black bar at each side (0 for none). `apply` is false when the screen is too narrow.
struct MovieFitting {
  bool apply = false;
  double o = 1, m = 1;
  int bar = 0;
};
MovieFitting FitMoviePicture(int fit, uint32_t width, uint32_t height);
void FitMovieVertex(const MovieFitting& f, uint32_t width, uint32_t height, float* x, float* y);

// The sharpening pixel shaders (ps.1.4) as Direct3D 8 tokens: colour = (C + k (C - mean of the
// four neighbours)) x vertex colour, doubled by the second; alpha = C's alpha x vertex alpha.
extern const uint32_t kSharpenShader[63];
extern const uint32_t kSharpenShaderDouble[67];
// Constants c0..c5 for a texture of w x h and an amount in percent.
void SharpenConstants(uint32_t width, uint32_t height, int amount, float out[6][4]);
