#pragma once
// The synthetic title's drawing scenes (title_scenes.cpp), drawn through the console's Direct3D
// library into the real renderer and read back as the game reads a surface it drew: each scene
// is drawn into the back buffer, the back buffer is waited for (BlockOnResource) and its pixels
// in guest memory are kept by the port (title_scenes_port.cpp) as scene_<n>.raw and .png in the
// log folder. After the scenes, a run of frames with ten identical draws each, for the renderer's
// repeat path and merged draws.
#include <cstdint>

struct X86Context;

namespace title::scenes {

inline constexpr uint32_t kMain = 0x00022000;  // void Scenes(uint32 bench): the scenes, or the draw benchmark

// The test's own library functions (0x40 apart from kLibBase, in this order), bound by the port.
#define TITLE_SCENES_LIBRARY(X) \
  X(SetPalette, 00022800)       \
  X(Snapshot, 00022840)
// SetPalette(stage, palette header): the console's D3DDevice_SetPalette.
// Snapshot(surface header, number): the test's own: the surface's pixels in guest memory as
// scene_<number>.raw (u32 width, u32 height, then rows of width x 4 bytes, B G R A) and .png.
inline constexpr uint32_t kLibBase = 0x00022800;
#define TITLE_SCENES_ENUM(name, address) k##name,
enum Lib : uint32_t { TITLE_SCENES_LIBRARY(TITLE_SCENES_ENUM) kLibCount };
#undef TITLE_SCENES_ENUM

// The scenes, by number (their order in the run).
enum Scene : uint32_t {
  kFlat, kGouraud, kArgb, kDxt1, kP8, kA8, kDepth, kStencil, kBlend, kAlphaTest, kFog, kTargetTexture, kBadInput,
  kRepeat, kSceneCount
};

// Frames of the repeat run: ten identical draws, then a strip.
inline constexpr uint32_t kRepeatDraws = 10;

}  // namespace title::scenes

#define TITLE_SCENES_MAPPINGS {title::scenes::kMain, sub_00022000},
void sub_00022000(X86Context& ctx, uint8_t* base);
