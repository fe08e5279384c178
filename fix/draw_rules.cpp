#include "draw_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Direct3D 8's numbers.
constexpr uint32_t kDisable = 1, kSelectArg1 = 2, kSelectArg2 = 3, kModulate = 4, kModulate2x = 5;
constexpr uint32_t kDiffuse = 0, kCurrent = 1, kTexture = 2, kAlphaReplicate = 0x20;

float FloatAt(const uint8_t* vertex, size_t offset) {
  float f;
  std::memcpy(&f, vertex + offset, 4);
  return f;
}

bool Either(uint32_t a, uint32_t b, uint32_t x, uint32_t y) { return (a == x && b == y) || (a == y && b == x); }

bool FourByThree(float aspect) { return aspect > 1.3f && aspect < 1.36f; }

std::string Format(const char* format, double a, double b) {
  char text[192];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

bool MatrixFinite(const float m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

Projection ClassifyProjection(const float m[4][4]) {
  if (!MatrixFinite(m)) return Projection::Other;
  float p34 = m[2][3], p44 = m[3][3];
  if (p34 > 0.99f && p34 < 1.01f && p44 > -0.001f && p44 < 0.001f) return Projection::Perspective;
  if (p34 > -0.001f && p34 < 0.001f && p44 > 0.99f && p44 < 1.01f) return Projection::Flat2D;
  return Projection::Other;
}

float ScreenAspect(uint32_t width, uint32_t height) {
  return height ? static_cast<float>(width) / static_cast<float>(height) : 4.0f / 3.0f;
}

bool WiderThanWide(uint32_t width, uint32_t height) { return height && ScreenAspect(width, height) > kWiderThanWide; }

void Narrow2D(float m[4][4], float aspect) {
  float scale = kWide / aspect;
  for (int r = 0; r < 4; ++r) m[r][0] *= scale;
}

float CameraVerticalFov(const float m[4][4]) {
  return m[1][1] > 0 ? 2.0f * std::atan(1.0f / m[1][1]) * kDegreesPerRadian : 0.0f;
}

float CameraAspect(const float m[4][4]) { return m[0][0] != 0 ? std::fabs(m[1][1] / m[0][0]) : 0.0f; }

Camera AdjustCamera(float m[4][4], float screenAspect, const CameraSettings& settings) {
  Camera c;
  c.gameFov = c.shownFov = CameraVerticalFov(m);
  c.gameAspect = c.shownAspect = CameraAspect(m);
  if (m[0][0] == 0 || !(m[1][1] > 0)) return c;
  c.adjusted = true;
  const float a = c.gameAspect, s = screenAspect;
  const float theta = 2.0f * std::atan(1.0f / m[1][1]);
  c.gameFov = c.shownFov = theta * kDegreesPerRadian;

  // A 4:3 camera takes the screen's shape: wider screens see more at the sides, narrower ones
  // keep the horizontal view.
  if (settings.widescreen && FourByThree(a)) {
    if (s > a + 0.01f) {
      m[0][0] *= a / s;
      c.shownAspect = s, c.changed = true;
    } else if (s < a - 0.01f) {
      m[1][1] *= s / a;
      c.shownAspect = s, c.changed = true;
    }
  }

  // The field of view, for all but zoom cameras (25 degrees and less), at most 150 degrees.
  if (settings.fieldOfView != 100 && theta > 0.43633232f) {
    float wider = static_cast<float>(settings.fieldOfView) * theta / 100.0f;
    float half;
    if (wider > 2.6179938f) {
      half = 3.7320508f;
      c.shownFov = 150.0f;
    } else {
      half = std::tan(wider / 2.0f);
      c.shownFov = wider * kDegreesPerRadian;
    }
    float scale = std::tan(theta / 2.0f) / half;
    m[0][0] *= scale;
    m[1][1] *= scale;
    c.changed = true;
  }

  // The far plane, for standard and reversed depth.
  const float d = static_cast<float>(settings.drawDistance);
  c.z33 = m[2][2], c.z43 = m[3][2];
  if (c.z33 > 1 && c.z43 < 0) {
    c.depth = Depth::Standard;
    c.nearPlane = -c.z43 / c.z33;
    c.farPlane = c.newFar = c.z43 / (1 - c.z33);
    if (settings.drawDistance != 100 && c.nearPlane < c.farPlane) {
      float f = d * c.farPlane / 100.0f;
      m[2][2] = f / (f - c.nearPlane);
      m[3][2] = -c.nearPlane * f / (f - c.nearPlane);
      c.newFar = f;
      c.changed = true;
    }
  } else if (c.z33 > -0.01f && c.z33 < 0 && c.z43 > 0) {
    c.depth = Depth::Reversed;
    c.farPlane = c.newFar = -c.z43 / c.z33;
    c.nearPlane = c.z43 / (1 - c.z33);
    if (settings.drawDistance != 100) {
      m[2][2] = c.z33 * 100.0f / d;
      c.newFar = d * c.farPlane / 100.0f;
      c.changed = true;
    }
  }
  return c;
}

bool CameraKinds::Add(float fov, float aspect) {
  for (int i = 0; i < count_; ++i)
    if (std::fabs(fov - fov_[i]) < 5 && std::fabs(aspect - aspect_[i]) < 0.01f) return false;
  if (count_ >= kMax) return false;
  fov_[count_] = fov, aspect_[count_] = aspect;
  ++count_;
  return true;
}

std::string CameraLine(float fov, float aspect, float screenAspect, const CameraSettings& settings) {
  const char* shape;
  if (!settings.widescreen)
    shape = "left as is (WidescreenFix off)";
  else if (FourByThree(aspect))
    shape = std::fabs(screenAspect - aspect) <= 0.01f ? "already the screen's shape" : "widened to the screen";
  else
    shape = std::fabs(screenAspect - aspect) < 0.02f ? "already the screen's shape" : "NOT widened";
  std::string line = Format("graphics: camera: vertical FOV %.1f deg, aspect %.3f -> ", fov, aspect) + shape;
  if (settings.fieldOfView != 100 && fov <= 25) line += "; zoom camera, FieldOfView not applied";
  return line;
}

std::string CameraWarning(float fov, float aspect, float screenAspect, const CameraSettings& settings) {
  if (!settings.widescreen || FourByThree(aspect) || std::fabs(screenAspect - aspect) < 0.02f || !(fov > 1)) return {};
  return Format("graphics: WARNING camera at aspect %.3f is neither 4:3 nor the screen's %.3f: this view may look "
                "stretched or squeezed",
                aspect, screenAspect);
}

bool VertexRangeInside(size_t bufferSize, uint32_t stride, uint64_t first, uint64_t count, uint32_t minimumStride) {
  uint64_t s = stride ? stride : 24;
  if (s < minimumStride) return false;
  uint64_t fits = bufferSize / s;
  return first <= fits && count <= fits - first;
}

FullWidthResult DecideFullWidth(const FullWidthDraw& d) {
  FullWidthResult r;
  if (!d.textured) {
    r.fullWidth = true;  // untextured 2D, such as fades, always covers the screen
    return r;
  }
  // Without the vertices only a screen copy is known to go across.
  auto copyOnly = [&] {
    r.fullWidth = r.screenCopyWide = d.screenCopy;
    return r;
  };
  if (!d.vertices || !d.matrix) return copyOnly();
  uint32_t stride = d.stride ? d.stride : 24;
  if (stride < 12 || d.count == 0 || !VertexRangeInside(d.bufferSize, stride, d.first, d.count, 12)) return copyOnly();
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  const float (*m)[4] = d.matrix;
  for (uint64_t i = 0; i < d.count; ++i) {
    const uint8_t* v = d.vertices + (d.first + i) * stride;
    float x = FloatAt(v, 0), y = FloatAt(v, 4), z = FloatAt(v, 8);
    float X = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    float Y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    if (i == 0 || X < minX) minX = X;
    if (i == 0 || X > maxX) maxX = X;
    if (i == 0 || Y < minY) minY = Y;
    if (i == 0 || Y > maxY) maxY = Y;
  }
  if (d.screenCopy) {
    r.fullWidth = r.screenCopyWide = true;
    return r;
  }
  bool left = minX <= -0.98f, right = maxX >= 0.98f, edge = minY <= -0.98f || maxY >= 0.98f;
  float h = maxY - minY;
  if (left && right) {
    r.spans = true;
    r.height = h;
    r.key = (d.textureWidth << 20) ^ (d.textureHeight << 8) ^ static_cast<uint32_t>(static_cast<int32_t>(h * 50));
    r.fullWidth = (h < 0.5f && edge) || d.textureWidth <= 128 || d.textureHeight <= 128;
    r.picture = !r.fullWidth;
    return r;
  }
  if (left != right && edge && h < 0.5f && maxX - minX >= 0.8f) r.fullWidth = r.band = true;
  return r;
}

uint64_t DrawVertexCount(uint32_t type, uint32_t n) {
  switch (type) {
    case 1: return n;
    case 2: return 2ull * n;
    case 3: return n + 1ull;
    case 4: return 3ull * n;
    case 5:
    case 6: return n + 2ull;
    default: return 0;
  }
}

int HudAmount(uint32_t lines) {
  double amount = std::trunc((lines / 480.0 - 1.0) * 40.0);
  return amount < 0 ? 0 : amount > 90 ? 90 : static_cast<int>(amount);
}

HudBlending HudBlendingOf(const StageStates& s) {
  bool colour = Either(s.colorArg1, s.colorArg2, kTexture, kDiffuse);
  bool alpha = Either(s.alphaArg1, s.alphaArg2, kTexture, kDiffuse);
  bool stage1Alpha = s.stage1AlphaOp == kDisable || (s.stage1AlphaOp == kSelectArg2 && s.stage1AlphaArg2 == kCurrent) ||
                     (s.stage1AlphaOp == kSelectArg1 && s.stage1AlphaArg1 == kCurrent);
  bool stage1 = s.stage1ColorOp == kDisable ||
                (s.stage1ColorOp == kSelectArg2 && s.stage1ColorArg2 == kCurrent && stage1Alpha);
  if (!colour || !alpha || !stage1 || s.colorOp != s.alphaOp) return HudBlending::Other;
  if (s.colorOp == kModulate) return HudBlending::Sharpen;
  if (s.colorOp == kModulate2x) return HudBlending::SharpenDouble;
  return HudBlending::Other;
}

TextColour TextColourFix(uint32_t op, uint32_t arg1, uint32_t arg2, bool lettersWhite, bool showsPictures) {
  TextColour t;
  bool vertexAlone = (op == kSelectArg1 && arg1 == kDiffuse) || (op == kSelectArg2 && arg2 == kDiffuse);
  bool replicated = (op == kModulate || op == kModulate2x) && Either(arg1, arg2, kTexture | kAlphaReplicate, kDiffuse);
  if (vertexAlone || replicated) {
    t.change = true;
    t.colorOp = op == kModulate2x ? kModulate2x : kModulate;
    t.colorArg1 = kTexture, t.colorArg2 = kDiffuse;
    t.note = lettersWhite ? 1 : 2;
  } else if (op == kModulate2x && Either(arg1, arg2, kTexture, kDiffuse) && showsPictures) {
    t.change = true;
    t.colorOp = kModulate, t.colorArg1 = arg1, t.colorArg2 = arg2;
    t.note = 3;
  }
  return t;
}

bool AllVerticesBlack(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count) {
  if (count == 0) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t colour;
    std::memcpy(&colour, vertices + (first + i) * stride + 12, 4);
    if (colour & 0xFFFFFF) return false;
  }
  return true;
}

bool ShowsPictureRows(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count, float rowV) {
  for (uint64_t i = 0; i < count; ++i)
    if (FloatAt(vertices + (first + i) * stride, 20) > rowV) return true;
  return false;
}

bool TexturesWrap(const uint8_t* vertices, uint32_t stride, uint64_t first, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* v = vertices + (first + i) * stride;
    for (size_t at : {size_t{16}, size_t{20}}) {
      float t = FloatAt(v, at);
      if (t < -0.01f || t > 1.01f) return true;
    }
  }
  return false;
}

MovieFitting FitMoviePicture(int fit, uint32_t width, uint32_t height) {
  MovieFitting f;
  if (fit <= 0 || fit > 2 || !width || !height || ScreenAspect(width, height) < 1.3433334f) return f;
  // 4 / (3A) and 3A / 4 with A = w / h, taken from the sizes themselves.
  const double w = width, h = height, narrow = 4.0 * h / (3.0 * w), wide = 3.0 * w / (4.0 * h);
  f.apply = true;
  if (fit == 1) {
    f.m = wide, f.o = 1;
    if (wide > 1.3636364) f.m = 1.3636364, f.o = 1.3636364 * narrow;
  } else {
    f.o = narrow, f.m = 1;
  }
  f.bar = f.o < 0.999 ? static_cast<int>(std::trunc(w * (1 - f.o) / 2)) : 0;
  return f;
}

void FitMovieVertex(const MovieFitting& f, uint32_t width, uint32_t height, float* x, float* y) {
  const double cx = width / 2.0, cy = height / 2.0;
  *x = static_cast<float>(cx + f.o * (*x - cx));
  *y = static_cast<float>(cy + f.m * (*y - cy));
}

// ps.1.4 tokens. Registers: r (temporary) 0x80000000, v (colour) 0x90000000, c (constant)
// 0xA0000000, t (texture coordinate) 0xB0000000; a destination's write mask in bits 16-19, a
// source's swizzle in bits 16-23 (0xE4: none).
#define SHARPEN_BODY                                                                                            \
  0xFFFF0104,                                                   /* ps.1.4 */                                  \
      0x00000040, 0x80070000, 0xB0E40000,                       /* texcrd r0.rgb, t0 */                       \
      0x00000002, 0x80070001, 0x80E40000, 0xA0E40000,           /* add r1.rgb, r0, c0 (right) */              \
      0x00000002, 0x80070002, 0x80E40000, 0xA0E40001,           /* add r2.rgb, r0, c1 (left) */               \
      0x00000002, 0x80070003, 0x80E40000, 0xA0E40002,           /* add r3.rgb, r0, c2 (below) */              \
      0x00000002, 0x80070004, 0x80E40000, 0xA0E40003,           /* add r4.rgb, r0, c3 (above) */              \
      0x0000FFFD,                                               /* phase */                                   \
      0x00000042, 0x800F0000, 0x80E40000,                       /* texld r0, r0 (the centre C) */             \
      0x00000042, 0x800F0001, 0x80E40001,                       /* texld r1, r1 */                            \
      0x00000042, 0x800F0002, 0x80E40002,                       /* texld r2, r2 */                            \
      0x00000042, 0x800F0003, 0x80E40003,                       /* texld r3, r3 */                            \
      0x00000042, 0x800F0004, 0x80E40004,                       /* texld r4, r4 */                            \
      0x00000002, 0x800F0001, 0x80E40001, 0x80E40002,           /* add r1, r1, r2 */                          \
      0x00000002, 0x800F0001, 0x80E40001, 0x80E40003,           /* add r1, r1, r3 */                          \
      0x00000002, 0x800F0001, 0x80E40001, 0x80E40004,           /* add r1, r1, r4 */                          \
      0x00000004, 0x800F0001, 0x80E40001, 0xA0E40004, 0x80E40000, /* mad r1, r1, c4, r0: C - mean */          \
      0x00000004, 0x800F0000, 0x80E40001, 0xA0E40005, 0x80E40000, /* mad r0, r1, c5, r0: C + k (C - mean) */  \
      0x00000005, 0x800F0000, 0x80E40000, 0x90E40000            /* mul r0, r0, v0 */

const uint32_t kSharpenShader[63] = {SHARPEN_BODY, 0x0000FFFF};
const uint32_t kSharpenShaderDouble[67] = {SHARPEN_BODY, 0x00000002, 0x800F0000, 0x80E40000, 0x80E40000,  // add r0, r0, r0
                                           0x0000FFFF};
#undef SHARPEN_BODY

void SharpenConstants(uint32_t width, uint32_t height, int amount, float out[6][4]) {
  std::memset(out, 0, sizeof(float) * 24);
  out[0][0] = 1.0f / width, out[1][0] = -1.0f / width;
  out[2][1] = 1.0f / height, out[3][1] = -1.0f / height;
  for (int i = 0; i < 4; ++i) out[4][i] = -0.25f;
  float k = amount / 100.0f;
  out[5][0] = out[5][1] = out[5][2] = k;
}
