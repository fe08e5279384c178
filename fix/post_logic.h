// The arithmetic of the post-processing pass apart from Direct3D: the colour looks, the brightness
// curves and the 64 x 64 x 64 colour lookup built from them, the capture of the game's gamma
// ramps, the check of a ramp built by the game, the back-off after failures and the pass's
// vertices and constants. Plain C++ (no windows.h), so it is also built and tested on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// A gamma ramp as Direct3D 9 lays it out: 256 red, then green, then blue 16-bit values.
struct PostGammaRamp {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
static_assert(sizeof(PostGammaRamp) == 1536, "a gamma ramp is 1536 bytes");

enum class PostLook { kOriginal, kFilm, kVivid, kDark };
inline constexpr int kPostLooks = 4;

// "original", "film", "vivid" or "dark".
const char* PostLookName(PostLook look);
// The look named by text (without regard to case); other text, or none, is "original".
PostLook PostLookFromText(const char* text);
// original -> film -> vivid -> dark -> original.
PostLook PostNextLook(PostLook look);

// The numbers of a look: contrast, pivot, saturation, vibrance, gamma, mid-tone and highlight tints.
struct PostLookNumbers {
  double contrast, pivot, saturation, vibrance, gamma;
  double tint[3], highlight[3];
};
const PostLookNumbers& PostLookTable(PostLook look);

// The post-processing keys of [Graphics] as the pass uses them.
struct PostSettings {
  bool enabled = true;           // PostProcessing
  double brightness = 1.0;       // 0.5 .. 2.0
  bool useGameBrightness = true;
  int sharpening = 60;           // 0 .. 100 %
  PostLook look = PostLook::kOriginal;
  int lookStrength = 100;        // 0 .. 100 %
};
// Brightness as written in the file: held to 0.5 .. 2.0; text that is no number, or a NaN, is 1.0.
double PostClampBrightness(const char* text);
int PostClampPercent(int percent);

inline constexpr int kPostLookupSize = 64;  // entries per axis of the lookup
inline constexpr size_t kPostLookupTexels = size_t(kPostLookupSize) * kPostLookupSize * kPostLookupSize;

// The three brightness curves (red, green, blue), 64 entries each, in 16 bits.
struct PostCurves {
  uint16_t value[3][kPostLookupSize];
  bool neutral;  // every entry within 64 of the identity
};
// ramp: the game's captured ramp, or null when none was captured or UseGameBrightness is off.
PostCurves PostBuildCurves(double brightness, const PostGammaRamp* ramp);

// Whether a look changes the lookup: not "original" and a strength of at least 1 %.
bool PostLookActive(PostLook look, int strength);

// Fills the lookup: texel (x = r, y = g, z = b) at base + b * slicePitch + g * rowPitch + r * 8,
// four 16-bit values red, green, blue, alpha (the memory order of D3DFMT_A16B16G16R16).
// Returns whether the lookup leaves colours as they are (neutral curves and no active look).
bool PostFillLookup(const PostCurves& curves, PostLook look, int strength, uint8_t* base, size_t rowPitch,
                    size_t slicePitch);

// The game's gamma ramps as the device receives them: only swap chain 0, only a ramp that differs
// from the last one captured.
class PostRampCapture {
 public:
  // True when the ramp was taken (the curves must be rebuilt).
  bool Offer(unsigned swapChain, const PostGammaRamp* ramp);
  // Takes a ramp built by the game's own code, when it is usable.
  bool OfferBuilt(const PostGammaRamp& ramp);
  const PostGammaRamp* ramp() const { return captured_ ? &ramp_ : nullptr; }
  int captures() const { return captures_; }

 private:
  PostGammaRamp ramp_{};
  bool captured_ = false;
  int captures_ = 0;
};

// A ramp the curves can follow: green rises from its first to its last value and never falls.
bool PostRampUsable(const PostGammaRamp& ramp);

// The game's gamma, contrast and brightness as last seen, compared bit for bit (so a NaN that
// stays a NaN is no change). They start at -1.0 so the first look always counts as a change.
class PostBrightnessWatch {
 public:
  PostBrightnessWatch();
  bool Changed(const float now[3]);

 private:
  uint32_t bits_[3];
};

// The back-off after a failure: wait 120 presents per failure so far, and give up at the tenth.
class PostBackoff {
 public:
  static constexpr int kGiveUpAt = 10;
  static constexpr int kPresentsPerFailure = 120;
  // Counts a present; true while waiting (the pass does nothing on that present).
  bool Waiting();
  // Counts a failure; true when post-processing must be switched off.
  bool Fail();
  void Succeeded() { failures_ = 0; }
  void Reset() { failures_ = 0, wait_ = 0; }
  int failures() const { return failures_; }
  int wait() const { return wait_; }

 private:
  int failures_ = 0;
  int wait_ = 0;
};

// The pass's four vertices (a triangle strip over the whole frame): x, y, z, rhw and five texture
// coordinate pairs, 56 bytes each: the centre, then four taps half a texel off diagonally.
struct PostVertex {
  float x, y, z, rhw;
  float uv[5][2];
};
static_assert(sizeof(PostVertex) == 56, "the pass's vertices are 56 bytes");
inline constexpr uint32_t kPostVertexFormat = 0x504;  // XYZRHW with five coordinate pairs
void PostQuad(unsigned width, unsigned height, PostVertex out[4]);
// Pixel shader constants c0 .. c4, four floats each.
void PostConstants(int sharpening, bool sharpen, float out[5][4]);

// The post shader's tokens (pixel shader 1.4).
extern const uint32_t kPostShaderTokens[];
inline constexpr size_t kPostShaderBytes = 204;
