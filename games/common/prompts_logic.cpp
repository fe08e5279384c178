// The platform-free half of the games' button prompts: the family rule, the resampler and the
// shading of the key cap. Built natively too, for its tests under the sanitizers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/prompts.h"

namespace games::prompts {

namespace {

// Does the pixel work of the prompts on plain memory buffers. Place resamples a decoded picture
// into the replacement, Shade builds a key from a drawn label and its shape, and Shrink reduces a
// finished picture to an icon. Place and Shrink sum colour weighted by alpha and divide by the
// summed alpha, so transparent pixels do not tint the edges. No state is kept between calls.
constexpr int kSide = 256;

// Distance from a point to a rectangle's inside (0 within it).
double Distance(double px, double py, const float r[4]) {
  // Per axis, the overshoot past either side, or 0 between them: x = 20 against 51.2 to 189.44
  // gives 31.2.
  const double dx = std::max({px - r[1], r[0] - px, 0.0});
  const double dy = std::max({py - r[3], r[2] - py, 0.0});
  return std::sqrt(dx * dx + dy * dy);
}
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

int Choose(int setting, bool keyboard_for_player1, bool pad_on_port0, int pad_style) {
  if (setting != kAuto) return setting;
  if (keyboard_for_player1 && !pad_on_port0) return kKeyboard;
  // The pad styles start at 0 and the families at kXbox = 1, so style 1 becomes kPlayStation.
  return pad_style + 1;
}

const char* FamilyName(int family) {
  return family == kPlayStation ? "playstation" : family == kNintendo ? "nintendo" : nullptr;
}

// --- The resampler -------------------------------------------------------------------------------

void Place(const gpu::pack::Image& picture, const Placement& at, gpu::pack::Image& out) {
  // Cleared before the picture is read, so `picture` and `out` must be different objects. An
  // unusable picture or size leaves the blank result.
  out = {};
  out.width = out.height = kSide;
  out.format = gpu::pack::kRgba8;
  out.levels.assign(1, std::vector<uint8_t>(size_t{kSide} * kSide * 4, 0));
  const uint32_t pw = picture.width, ph = picture.height;
  if (!pw || !ph || picture.levels.empty() || picture.levels[0].size() < uint64_t{pw} * ph * 4 || !(at.size > 0))
    return;
  const uint8_t* src = picture.levels[0].data();
  // A 256-pixel picture at size 0.5 gives s = 2 and k = 2, so samples fall 0.5 and 1.5 source
  // pixels into each output pixel and meet each source pixel once.
  const double s = double(pw) / (kSide * double(at.size));
  const int k = std::max(1, static_cast<int>(std::ceil(s)));
  uint8_t* dst = out.levels[0].data();
  for (int y = 0; y < kSide; ++y) {
    const double sy = (y - kSide * double(at.top)) * s;
    // Skips output rows whose source span, from sy to sy + s, misses the picture; they stay
    // transparent.
    if (s + sy <= 0 || sy >= ph) continue;
    for (int x = 0; x < kSide; ++x) {
      const double sx = (x - kSide * double(at.left)) * s;
      if (s + sx <= 0 || sx >= pw) continue;
      double colour[3] = {0, 0, 0}, alpha = 0;
      for (int j = 0; j < k; ++j) {
        const double fy = (j + 0.5) * s / k + sy;
        const int64_t py = static_cast<int64_t>(fy);
        for (int i = 0; i < k; ++i) {
          const double fx = (i + 0.5) * s / k + sx;
          const int64_t px = static_cast<int64_t>(fx);
          if (fx <= -1 || fy <= -1 || px < 0 || py < 0 || px >= pw || py >= ph) continue;
          const uint8_t* p = src + (uint64_t(py) * pw + uint64_t(px)) * 4;
          // Weighted by the alpha byte itself: the sums stay whole numbers, so a copy is exact.
          for (int c = 0; c < 3; ++c) colour[c] += double(p[c]) * p[3];
          alpha += p[3];
        }
      }
      uint8_t* o = dst + (size_t(y) * kSide + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double v = alpha > 0 ? colour[c] / alpha : 0;
        o[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      // Divided by all k * k samples, including those skipped, so borders fade: two opaque samples
      // out of four give 127.
      o[3] = static_cast<uint8_t>(std::clamp(alpha / (double(k) * k), 0.0, 255.0));
    }
  }
}

// The outer edge is the inner rectangle plus the radius: 189.44 + 51.2 = 240.64. The shadow ends
// at 253.44, still inside the picture.
const KeyCapShape kKeyCap256 = {
    .heights = {158, 128, 92},
    .shrink_from = 200,
    .text_box = 240.64f,
    .body = {51.2f, 189.44f, 51.2f, 189.44f},
    .radius = 51.2f,
    .shadow = {64.0f, 202.24f, 64.0f, 202.24f},
    .face_radius = 40.96f,
    .shade_height = 240.64f,
};

// Every length is half that of kKeyCap256, so a change to one shape belongs in the other too.
const KeyCapShape kKeyCap128 = {
    .heights = {79, 64, 46},
    .shrink_from = 100,
    .text_box = 120.32f,
    .body = {25.6f, 94.72f, 25.6f, 94.72f},
    .radius = 25.6f,
    .shadow = {32.0f, 101.12f, 32.0f, 101.12f},
    .face_radius = 20.48f,
    .shade_height = 120.32f,
    .side = 128,
};

int StartHeight(const KeyCapShape& shape, size_t label_length) {
  return shape.heights[label_length <= 1 ? 0 : label_length == 2 ? 1 : 2];
}

void Shade(const KeyCapShape& shape, const uint8_t* text, uint8_t* rgba) {
  const int side = shape.side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double edge = Distance(px, py, shape.body);
      // The half pixel gives a one-pixel soft edge: with radius 51.2, coverage is 1 at distance
      // 50.7, 0.5 at 51.2 and 0 at 51.7.
      const double body = Clamp01(shape.radius - edge + 0.5);
      const double shadow = 0.8 * Clamp01(shape.radius - Distance(px, py, shape.shadow) + 0.5);
      // The larger one counts, as the key lies over its shadow and the two must not add up.
      const double cover = std::max(body, shadow);
      uint8_t* o = rgba + (size_t(y) * side + x) * 4;
      if (cover <= 0) {
        std::memset(o, 0, 4);
        continue;
      }
      const double face = Clamp01(shape.face_radius - edge + 0.5);
      // Byte 1 is green; white text on black makes it the label's coverage.
      const double t = text[(size_t(y) * side + x) * 4 + 1] / 255.0;
      // Falls from 1 at the top to 0.65 at shade_height, taking the first top colour from about 48
      // to 34.7.
      const double g = 1 - 0.35 * py / shape.shade_height;
      const double tops[3] = {38 * g + 10, 38 * g + 10, 46 * g + 10};
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        // Where only the shadow covers, the colour stays black. Elsewhere label, face and the grey
        // rim of 150 are mixed and divided by the cover, as the output alpha is stored separately:
        // a rim with body 0.5 over shadow 0.8 gives 93.75.
        if (body > 0)
          v = (t * 255 * face + (1 - t * face) * body * ((1 - face) * 150 + face * tops[c])) / std::max(cover, 0.001);
        o[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      o[3] = static_cast<uint8_t>(std::clamp(cover * 255, 0.0, 255.0));
    }
  }
}

bool Shrink(const gpu::pack::Image& picture, uint8_t* bgra) {
  const uint32_t side = picture.width;
  // The side must divide by 32 so that whole blocks fill the output; a side of 256 gives blocks of
  // 8 x 8.
  if (side == 0 || side != picture.height || side % 32 != 0 || picture.levels.empty() ||
      picture.levels[0].size() < size_t{side} * side * 4)
    return false;
  const uint32_t n = side / 32;
  const uint8_t* in = picture.levels[0].data();
  for (uint32_t oy = 0; oy < 32; ++oy) {
    for (uint32_t ox = 0; ox < 32; ++ox) {
      double sum[3] = {0, 0, 0}, alpha = 0;
      for (uint32_t y = oy * n; y < (oy + 1) * n; ++y) {
        for (uint32_t x = ox * n; x < (ox + 1) * n; ++x) {
          const uint8_t* p = in + (size_t{y} * side + x) * 4;
          const double a = p[3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * a;
          alpha += a;
        }
      }
      uint8_t* o = bgra + (size_t{oy} * 32 + ox) * 4;
      if (alpha <= 0) {
        std::memset(o, 0, 4);
        continue;
      }
      // Red and blue change places here, from RGBA input to BGRA output.
      o[0] = static_cast<uint8_t>(std::clamp(sum[2] / alpha, 0.0, 255.0));
      o[1] = static_cast<uint8_t>(std::clamp(sum[1] / alpha, 0.0, 255.0));
      o[2] = static_cast<uint8_t>(std::clamp(sum[0] / alpha, 0.0, 255.0));
      o[3] = static_cast<uint8_t>(std::clamp(alpha / (double(n) * n), 0.0, 255.0));
    }
  }
  return true;
}

}  // namespace games::prompts
