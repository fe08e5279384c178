#pragma once
// The synthetic title's scenes of copies, visibility tests and texture packs (title_copies.cpp),
// drawn through the console's Direct3D library into the real renderer like the drawing scenes
// (title_scenes.h), and its pipeline benchmark.
//
// Mode 0 (copies): in one frame between two presents, two render targets of the title's own, one
// drawn into the other by CopyRects and a picture in plain memory copied over it, the target's
// pixels kept as scene 50; then a visibility test of a 100x100 quad, its count printed as
// "bench: visible pixels <n>".
// Mode 1 (packs): after a pause of a second and a half (time for the pipeline warm-up), four
// textured quads of three textures (the first twice, from two headers over equal bytes), drawn
// in frames for a second and a half, the last kept as scene 51; then the same visibility test.
// Mode 2 (pipelines): frames with 10 new pipelines each until 300 were drawn, then 30 frames of
// all of them; prints the longest frame's draws and the frames whose draws took over 50 ms
// ("bench: longest frame us", "bench: frames over 50 ms"); a frame's Swap is not counted.
#include <cstdint>

struct X86Context;

namespace title::copies {

inline constexpr uint32_t kMain = 0x0002F000;  // void Copies(uint32 mode)

// The test's own library functions (0x40 apart from kLibBase), bound by the port.
#define TITLE_COPIES_LIBRARY(X) X(CopyRects, 0002F800)
// CopyRects(source, rects, count, destination, points): the console's D3DDevice_CopyRects.
inline constexpr uint32_t kLibBase = 0x0002F800;

inline constexpr uint32_t kCopiesScene = 50, kPacksScene = 51;
// The textures of the packs scene: 16x16 A8R8G8B8, swizzled; texel (x, y) of texture t is
// ARGB (255, 16x + t * 80, 16y, 128 - 40t) (mod 256).
inline constexpr uint32_t kPackTextures = 3;
inline constexpr uint32_t kBenchPipelines = 300;

}  // namespace title::copies

#define TITLE_COPIES_MAPPINGS {title::copies::kMain, sub_0002F000},
void sub_0002F000(X86Context& ctx, uint8_t* base);
