// What the stand-in game's draw scenes draw, shared with the tests that look at their pictures
// and files: texture contents, places on the screen and colours. Plain C++.
#pragma once

#include <cstdint>

namespace draw_scenes {

// The HUD scene's 16 x 16 texture (A8R8G8B8): neighbours differ in every channel.
constexpr int kCheckerSize = 16;
inline uint32_t CheckerTexel(int x, int y) {
  uint32_t r = (x * 53 + y * 17 + ((x + y) & 1) * 96) & 0xFF, g = (x * 29 + y * 71) & 0xFF,
           b = ((x ^ y) * 23 + ((x & 1) ? 160 : 16)) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}
// Where the HUD scene puts its quads (top-left pixel), and their vertex colour.
constexpr int kHudY = 100, kModulateX = 100, kDoubleX = 200, kTiledX = 300;  // the tiled quad is 32 x 32
constexpr uint32_t kHudVertexColour = 0xFFC0C0C0;

// The textures scene's 64 x 64 textures (A8R8G8B8), one pattern for each seed.
constexpr int kSeedSize = 64;
inline uint32_t SeedTexel(int seed, int x, int y) {
  uint32_t v = static_cast<uint32_t>(seed) * 2654435761u ^ static_cast<uint32_t>(x * 131 + y * 7919);
  v ^= v >> 13;
  return 0xFF000000u | (v * 2246822519u >> 8);
}
constexpr int kSeeds = 9;  // seeds 1 .. 8 are drawn, each at (seed x 80, 100)
inline int SeedX(int seed) { return seed * 80; }
constexpr int kSeedY = 100;
// The small textures that are only dumped: 4 x 4 A8R8G8B8, 8 x 4 DXT1 (16 bytes), 3 x 3.
inline uint32_t SmallTexel(int x, int y) { return 0x80000000u | static_cast<uint32_t>(x * 0x30 + y * 0x0C01 + 0x102030); }
inline uint8_t DxtByte(int i) { return static_cast<uint8_t>(0x5A + i * 13); }

// The 2D scenes' background.
constexpr uint32_t kBackground = 0xFF2080C0;

}  // namespace draw_scenes
