#include "post_logic.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kLookNames[kPostLooks] = {"original", "film", "vivid", "dark"};

const PostLookNumbers kLooks[kPostLooks] = {
    {1.0, 0.3, 1.0, 0.0, 1.0, {0, 0, 0}, {0, 0, 0}},
    {1.12, 0.3, 1.06, 0.15, 0.97, {-0.012, 0.006, 0.028}, {0.045, 0.018, -0.03}},
    {1.08, 0.3, 1.3, 0.35, 0.93, {0, 0, 0}, {0.01, 0.005, 0}},
    {1.15, 0.3, 0.72, 0.0, 1.05, {-0.02, 0, 0.025}, {0.012, 0.006, -0.006}},
};

inline uint16_t To16(double value) {
  double scaled = std::trunc(value * 65535.0 + 0.5);
  if (!(scaled >= 0.0)) return 0;
  return scaled > 65535.0 ? 65535 : static_cast<uint16_t>(scaled);
}

bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a, y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

inline double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The look's tone step for one channel: contrast about the pivot after the gamma, highlights
// rolled off above 0.9.
inline double Tone(const PostLookNumbers& n, double value) {
  double q = n.pivot + (std::pow(Clamp01(value), n.gamma) - n.pivot) * n.contrast;
  if (q < 0.0) q = 0.0;
  if (q > 0.9) q = 0.9 + 0.1 * std::tanh((q - 0.9) / 0.1);
  return q;
}

}  // namespace

const char* PostLookName(PostLook look) { return kLookNames[static_cast<int>(look) & 3]; }

PostLook PostLookFromText(const char* text) {
  if (text)
    for (int i = 0; i < kPostLooks; ++i)
      if (SameText(text, kLookNames[i])) return static_cast<PostLook>(i);
  return PostLook::kOriginal;
}

PostLook PostNextLook(PostLook look) { return static_cast<PostLook>((static_cast<int>(look) + 1) % kPostLooks); }

const PostLookNumbers& PostLookTable(PostLook look) { return kLooks[static_cast<int>(look) & 3]; }

double PostClampBrightness(const char* text) {
  if (!text) return 1.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || std::isnan(value)) return 1.0;
  return value < 0.5 ? 0.5 : value > 2.0 ? 2.0 : value;
}

int PostClampPercent(int percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

PostCurves PostBuildCurves(double brightness, const PostGammaRamp* ramp) {
  PostCurves curves{};
  curves.neutral = true;
  const double exponent = 1.0 / brightness;
  const uint16_t* channels[3] = {nullptr, nullptr, nullptr};
  if (ramp) channels[0] = ramp->red, channels[1] = ramp->green, channels[2] = ramp->blue;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < kPostLookupSize; ++j) {
      double u = j / 63.0;
      double v = u;
      if (channels[i]) {
        double x = u * 255.0;
        int a = static_cast<int>(x);
        if (a > 254) a = 254;
        double f = x - a;
        v = (channels[i][a] * (1.0 - f) + channels[i][a + 1] * f) / 65535.0;
      }
      uint16_t value = To16(std::pow(v, exponent));
      curves.value[i][j] = value;
      if (std::abs(int(value) - int(To16(u))) > 64) curves.neutral = false;
    }
  }
  return curves;
}

bool PostLookActive(PostLook look, int strength) { return look != PostLook::kOriginal && strength >= 1; }

bool PostFillLookup(const PostCurves& curves, PostLook look, int strength, uint8_t* base, size_t rowPitch,
                    size_t slicePitch) {
  const bool active = PostLookActive(look, strength);
  if (!active) {
    for (int b = 0; b < kPostLookupSize; ++b)
      for (int g = 0; g < kPostLookupSize; ++g) {
        uint16_t* texel = reinterpret_cast<uint16_t*>(base + b * slicePitch + g * rowPitch);
        for (int r = 0; r < kPostLookupSize; ++r, texel += 4) {
          texel[0] = curves.value[0][r];
          texel[1] = curves.value[1][g];
          texel[2] = curves.value[2][b];
          texel[3] = 0xFFFF;
        }
      }
    return curves.neutral;
  }
  // The tone step depends on one channel's value alone: 64 entries per channel, worked out once.
  const PostLookNumbers& n = PostLookTable(look);
  const double k = PostClampPercent(strength) / 100.0;
  double value[3][kPostLookupSize], q[3][kPostLookupSize];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < kPostLookupSize; ++j) {
      value[i][j] = curves.value[i][j] / 65535.0;
      q[i][j] = Tone(n, value[i][j]);
    }
  for (int b = 0; b < kPostLookupSize; ++b)
    for (int g = 0; g < kPostLookupSize; ++g) {
      uint16_t* texel = reinterpret_cast<uint16_t*>(base + b * slicePitch + g * rowPitch);
      for (int r = 0; r < kPostLookupSize; ++r, texel += 4) {
        const double in[3] = {value[0][r], value[1][g], value[2][b]};
        const double t[3] = {q[0][r], q[1][g], q[2][b]};
        double L = 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2];
        double M = std::fmax(t[0], std::fmax(t[1], t[2]));
        double m = std::fmin(t[0], std::fmin(t[1], t[2]));
        double S = ((1.0 - (M - m) / (M + 0.0001)) * n.vibrance + 1.0) * n.saturation;
        double wL = std::fmin(6.0 * L, 1.0);
        for (int c = 0; c < 3; ++c) {
          double W = Clamp01(L + S * (t[c] - L) + wL * (1.0 - L) * n.tint[c] + L * n.highlight[c]);
          texel[c] = To16(Clamp01(in[c] + k * (W - in[c])));
        }
        texel[3] = 0xFFFF;
      }
    }
  return false;
}

bool PostRampCapture::Offer(unsigned swapChain, const PostGammaRamp* ramp) {
  if (swapChain != 0 || !ramp) return false;
  if (captured_ && std::memcmp(&ramp_, ramp, sizeof ramp_) == 0) return false;
  std::memcpy(&ramp_, ramp, sizeof ramp_);
  captured_ = true;
  ++captures_;
  return true;
}

bool PostRampCapture::OfferBuilt(const PostGammaRamp& ramp) {
  if (!PostRampUsable(ramp)) return false;
  std::memcpy(&ramp_, &ramp, sizeof ramp_);
  captured_ = true;
  return true;
}

bool PostRampUsable(const PostGammaRamp& ramp) {
  if (!(ramp.green[0] < ramp.green[255])) return false;
  for (int i = 1; i < 256; ++i)
    if (ramp.green[i] < ramp.green[i - 1]) return false;
  return true;
}

PostBrightnessWatch::PostBrightnessWatch() {
  const float start = -1.0f;
  for (uint32_t& b : bits_) std::memcpy(&b, &start, 4);
}

bool PostBrightnessWatch::Changed(const float now[3]) {
  uint32_t bits[3];
  std::memcpy(bits, now, sizeof bits);
  if (std::memcmp(bits, bits_, sizeof bits) == 0) return false;
  std::memcpy(bits_, bits, sizeof bits);
  return true;
}

bool PostBackoff::Waiting() {
  if (wait_ <= 0) return false;
  --wait_;
  return true;
}

bool PostBackoff::Fail() {
  ++failures_;
  if (failures_ >= kGiveUpAt) return true;
  wait_ = kPresentsPerFailure * failures_;
  return false;
}

void PostQuad(unsigned width, unsigned height, PostVertex out[4]) {
  static const int kTaps[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (int n = 0; n < 4; ++n) {
    const float u = static_cast<float>(n & 1), v = static_cast<float>(n >> 1);
    PostVertex& p = out[n];
    p.x = u ? w - 0.5f : -0.5f;
    p.y = v ? h - 0.5f : -0.5f;
    p.z = 0.0f;
    p.rhw = 1.0f;
    p.uv[0][0] = u, p.uv[0][1] = v;
    for (int t = 0; t < 4; ++t) {
      p.uv[t + 1][0] = u + kTaps[t][0] * 0.5f / w;
      p.uv[t + 1][1] = v + kTaps[t][1] * 0.5f / h;
    }
  }
}

void PostConstants(int sharpening, bool sharpen, float out[5][4]) {
  const float k = sharpen ? PostClampPercent(sharpening) / 100.0f : 0.0f;
  const float values[5] = {0.984375f, 0.0078125f, 0.0f, -0.25f, k};
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 4; ++c) out[i][c] = values[i];
}

// Phase 1 samples the centre (stage 0, point) and the four blurred taps (stages 1 to 4), sharpens
// the centre against their average and turns it into lookup coordinates at texel centres; phase 2
// reads the volume lookup (stage 5) there.
namespace {
constexpr uint32_t kTexld = 0x42, kAdd = 0x02, kMad = 0x04, kMov = 0x01, kPhase = 0xFFFD, kEnd = 0xFFFF;
constexpr uint32_t R(uint32_t n) { return 0x800F0000u | n; }        // temporary, all four written
constexpr uint32_t SrcR(uint32_t n) { return 0x80E40000u | n; }     // temporary, .xyzw
constexpr uint32_t SrcC(uint32_t n) { return 0xA0E40000u | n; }     // constant, .xyzw
constexpr uint32_t SrcT(uint32_t n) { return 0xB0E40000u | n; }     // texture coordinates, .xyzw
}  // namespace

const uint32_t kPostShaderTokens[] = {
    0xFFFF0104u,
    kTexld, R(0), SrcT(0),
    kTexld, R(1), SrcT(1),
    kTexld, R(2), SrcT(2),
    kTexld, R(3), SrcT(3),
    kTexld, R(4), SrcT(4),
    kAdd, R(1), SrcR(1), SrcR(2),
    kAdd, R(1), SrcR(1), SrcR(3),
    kAdd, R(1), SrcR(1), SrcR(4),
    kMad, R(1), SrcR(1), SrcC(3), SrcR(0),
    kMad, R(0), SrcR(1), SrcC(4), SrcR(0),
    kMad, R(0), SrcR(0), SrcC(0), SrcC(1),
    kPhase,
    kTexld, R(5), SrcR(0),
    kMov, R(0), SrcR(5),
    kEnd,
};
static_assert(sizeof(kPostShaderTokens) == kPostShaderBytes, "the post shader is 204 bytes");
