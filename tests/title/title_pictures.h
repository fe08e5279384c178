#pragma once
// The synthetic title's pictures for comparing renderers: scenes of clears (whole, masked, in
// rectangles), textured quads, depth, blending and copies, each read back through a lock of the
// surface and written out by the test port; then, as the mode asks, a picture held on screen for
// a capture, or the heaviest scene timed. Shared by the title's guest
// functions (title_pictures.cpp), the test port (title_pictures_port.cpp) and the tests.
//
// The title runs them when its game folder holds mode_pictures; its first word names what follows
// the scenes: "compare" (nothing), "hold" (the last picture presented until the test port's
// folder holds hold_done) or "bench" (the heaviest scene, timed).
#include <cstdint>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title::pictures {

inline constexpr uint32_t kMain = 0x00026000;  // void Scenes(void)

// The test port's own library functions (0x40 apart from kLibBase, in this order).
#define TITLE_PICTURES_LIBRARY(X) \
  X(CopyRects, 00026400)        \
  X(DumpSurface, 00026440)      \
  X(SceneMode, 00026480)        \
  X(Hold, 000264C0)             \
  X(BenchStart, 00026500)       \
  X(BenchEnd, 00026540)
inline constexpr uint32_t kLibBase = 0x00026400;
#define TITLE_PICTURES_ENUM(name, address) k##name,
enum Lib : uint32_t { TITLE_PICTURES_LIBRARY(TITLE_PICTURES_ENUM) kLibCount };
#undef TITLE_PICTURES_ENUM

// SceneMode's answers.
enum Mode : uint32_t { kModeNone = 0, kModeCompare = 1, kModeHold = 2, kModeBench = 3 };

// The scenes, by the number DumpSurface files them under (picture_<n>.bin in the log folder: the
// surface's rows of width x 4 bytes, 640 x 480 for the back buffer).
enum Scene : uint32_t {
  kSceneClear = 1,     // colour and depth cleared to 0xFF336699
  kSceneMasked = 2,    // red and green cleared to AA, BB over it
  kSceneRects = 3,     // two rectangles cleared to 0xFF00FF00 over it
  kSceneTextured = 4,  // an 8x8 texture point sampled at 256x256, and linear, modulated by grey
  kSceneDepth = 5,     // three quads at three depths
  kSceneBlend = 6,     // half-transparent red over blue, and added green
  kSceneCopy = 7,      // rectangles copied from a drawn surface and from one the CPU wrote
  kSceneHeavy = 8,     // the heaviest scene's last frame
};
inline constexpr uint32_t kSceneCount = 8;

// The heaviest scene: frames and quads a frame (each quad one draw, textured and blended).
inline constexpr uint32_t kHeavyFrames = 60;
inline constexpr uint32_t kHeavyQuads = 1000;

// The texel (x, y) of the scenes' 8x8 texture.
constexpr uint32_t Texel(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 32) << 16 | (y * 32) << 8 | 0x40; }

// --- The title's data (in .data) ---------------------------------------------------------------
inline constexpr uint32_t kArea = kData + 0xC000;
inline constexpr uint32_t kPresent = kArea;               // present parameters
inline constexpr uint32_t kDeviceOut = kArea + 0x60;
inline constexpr uint32_t kRects = kArea + 0x80;          // 4 RECTs
inline constexpr uint32_t kPoints = kArea + 0xC0;         // 4 POINTs
inline constexpr uint32_t kLocked = kArea + 0xE0;         // the lock's pitch and bits
inline constexpr uint32_t kTexture = kArea + 0x100;       // an 8x8 A8R8G8B8 texture's header
inline constexpr uint32_t kTexels = kArea + 0x200;        // its 256 bytes
inline constexpr uint32_t kTarget = kArea + 0x320;        // a 256x256 surface drawn into
inline constexpr uint32_t kMemory = kArea + 0x340;        // a 64x64 surface the CPU writes
inline constexpr uint32_t kVertices = kArea + 0x400;      // quads of four 28-byte vertices
inline constexpr uint32_t kAreaEnd = kArea + 0x1000;
static_assert(kAreaEnd <= kTlsIndex, "the scenes' data must fit in .data");

}  // namespace title::pictures

X86_DECLARE(00026000);  // title::pictures::kMain, called directly
