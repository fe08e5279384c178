// The synthetic title's renderer scenes, written by hand in the form the recompiler generates:
// the console's Direct3D library called as the game calls it (states, textures, draws from user
// memory, clears, copies, locks and swaps), each scene's picture read back by a lock and handed
// to the test port, which writes it out.
#include <cstring>
#include <initializer_list>

#include "title_calls.h"
#include "title_d3d8.h"
#include "title_pictures.h"

using namespace title;
using namespace title::pictures;

// The test port's library functions: their bodies here only trap.
#define TITLE_PICTURES_DEFAULT(name, address) \
  X86_FUNCTION(address) { x86_trap(ctx, base, "the test port's function " #name " is not bound"); }
TITLE_PICTURES_LIBRARY(TITLE_PICTURES_DEFAULT)
#undef TITLE_PICTURES_DEFAULT

// The console's Direct3D library (title_d3d8.cpp gives the bodies, the port binds them).
#define TITLE_PICTURES_DECLARE(name, address) X86_DECLARE(address);
TITLE_D3D8_LIBRARY(TITLE_PICTURES_DECLARE)
#undef TITLE_PICTURES_DECLARE

namespace {

namespace d3d = title::d3d8;

#define TITLE_PICTURES_POINTER(name, address) sub_##address,
constexpr X86Function kD3d[] = {TITLE_D3D8_LIBRARY(TITLE_PICTURES_POINTER)};
constexpr X86Function kOwn[] = {TITLE_PICTURES_LIBRARY(TITLE_PICTURES_POINTER)};
#undef TITLE_PICTURES_POINTER

constexpr uint32_t kReturnAddress = 0x00026FF0;

uint32_t D3d(X86Context& ctx, uint8_t* base, d3d::Lib f, std::initializer_list<uint32_t> args) {
  return CallDirect(ctx, base, kD3d[f], args, kReturnAddress);
}
uint32_t Own(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args) {
  return CallDirect(ctx, base, kOwn[f], args, kReturnAddress);
}


// Console enumerations used here.
constexpr uint32_t kQuadList = 8;
constexpr uint32_t kRsZFunc = 57, kRsAlphaBlendEnable = 59, kRsSrcBlend = 62, kRsDestBlend = 63, kRsZWriteEnable = 64,
                   kRsColorWriteEnable = 67, kRsZEnable = 143, kRsCullMode = 147, kRsLighting = 102;
constexpr uint32_t kTssMagFilter = 3, kTssMinFilter = 4, kTssColorOp = 12, kTssColorArg1 = 14, kTssColorArg2 = 15,
                   kTssAlphaOp = 16, kTssAlphaArg1 = 18, kTssAlphaArg2 = 19;
constexpr uint32_t kFvf = 0x004 | 0x040 | 0x100;  // pre-transformed position, diffuse, one coordinate set
constexpr uint32_t kStride = 28;
constexpr float kDepthUnits = 16777215.0f;  // pre-transformed depth is in the depth buffer's units

// A quad of four vertices (top left, top right, bottom right, bottom left) at slot `n` of the
// vertex area: its address.
uint32_t Quad(uint8_t* base, uint32_t n, float x0, float y0, float x1, float y1, float z, uint32_t diffuse) {
  const uint32_t at = kVertices + n * 4 * kStride;
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (uint32_t i = 0; i < 4; ++i)
    Put(base, at + i * kStride, {F(xs[i]), F(ys[i]), F(z * kDepthUnits), F(1), diffuse, F(us[i]), F(vs[i])});
  return at;
}
void DrawQuad(X86Context& ctx, uint8_t* base, uint32_t at) { D3d(ctx, base, d3d::kDrawVerticesUP, {kQuadList, 4, at, kStride}); }

void State(X86Context& ctx, uint8_t* base, uint32_t state, uint32_t value) {
  D3d(ctx, base, d3d::kSetRenderStateNotInline, {state, value});
}
void Stage(X86Context& ctx, uint8_t* base, uint32_t state, uint32_t value) {
  D3d(ctx, base, d3d::kSetTextureStageState, {0, state, value});
}
// Stage 0: the texture (mode 2 select, 4 modulate by the diffuse colour), or the diffuse colour
// alone (texture 0).
void Texturing(X86Context& ctx, uint8_t* base, uint32_t texture, uint32_t op, uint32_t filter) {
  D3d(ctx, base, d3d::kSetTexture, {0, texture});
  Stage(ctx, base, kTssColorOp, texture ? op : 2);
  Stage(ctx, base, kTssColorArg1, texture ? 2 : 0);
  Stage(ctx, base, kTssColorArg2, 0);
  Stage(ctx, base, kTssAlphaOp, texture ? op : 2);
  Stage(ctx, base, kTssAlphaArg1, texture ? 2 : 0);
  Stage(ctx, base, kTssAlphaArg2, 0);
  Stage(ctx, base, kTssMagFilter, filter);
  Stage(ctx, base, kTssMinFilter, filter);
}
void Blending(X86Context& ctx, uint8_t* base, bool on, uint32_t src = 0x302, uint32_t dst = 0x303) {
  State(ctx, base, kRsAlphaBlendEnable, on ? 1 : 0);
  State(ctx, base, kRsSrcBlend, src);
  State(ctx, base, kRsDestBlend, dst);
}

void Clear(X86Context& ctx, uint8_t* base, uint32_t flags, uint32_t colour, float z = 1.0f, uint32_t rects = 0,
           uint32_t count = 0) {
  D3d(ctx, base, d3d::kClear, {count, rects, flags, colour, F(z), 0});
}

// The picture of a surface read back as a game reads what it has just drawn (the wait for the
// GPU, then a lock) and handed to the port. A lock without the wait (NOOVERWRITE) may be answered
// with a picture of an earlier frame: the Direct3D 12 renderer's late copies.
void Finish(X86Context& ctx, uint8_t* base, uint32_t surface, Scene scene) {
  D3d(ctx, base, d3d::kBlockOnResource, {surface});
  D3d(ctx, base, d3d::kLock2DSurface, {surface, 0, 0, kLocked, 0, 0});
  Own(ctx, base, kDumpSurface, {surface, scene});
}

// A linear A8R8G8B8 surface of width x height in contiguous memory: its header at `header`.
void MakeSurface(X86Context& ctx, uint8_t* base, uint32_t header, uint32_t width, uint32_t height) {
  const uint32_t pitch = width * 4;
  const uint32_t pixels = Import(ctx, base, i_MmAllocateContiguousMemory, {pitch * height});
  const uint32_t physical = Import(ctx, base, i_MmGetPhysicalAddress, {pixels});
  Put(base, header, {0x00050001 | 0x00800000, physical, 0, 2u << 4 | 0x12u << 8,
                     (width - 1) | (height - 1) << 12 | (pitch / 64 - 1) << 24});
}

void SetUp(X86Context& ctx, uint8_t* base) {
  // 640x480 A8R8G8B8, one back buffer, a D24S8 depth buffer.
  Put(base, kPresent, {640, 480, 0x06, 1, 0, 1, 0, 0, 1, 0x2A, 0, 60, 1, 0, 0, 0, 0});
  // The 8x8 texture, swizzled (for 8x8 the bits of x and y interleave, x lowest).
  Put(base, kTexture, {0x00040001, kTexels, 0, 2u << 4 | 0x06u << 8 | 1u << 16 | 3u << 20 | 3u << 24, 0});
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      uint32_t offset = 0;
      for (uint32_t b = 0; b < 3; ++b) offset |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
      x86_store32(base, kTexels + 4 * offset, Texel(x, y));
    }
  MakeSurface(ctx, base, kTarget, 256, 256);
  MakeSurface(ctx, base, kMemory, 64, 64);
}

}  // namespace

void sub_00026000(X86Context& ctx, uint8_t* base) {  // void Scenes(void)
  const uint32_t mode = Own(ctx, base, kSceneMode, {});
  if (mode == kModeNone) {
    ctx.esp += 4;
    return;
  }
  SetUp(ctx, base);
  D3d(ctx, base, d3d::kCreateDevice, {0, 1, 0, 0x40, kPresent, kDeviceOut});
  // Pre-transformed quads in any winding, every channel written, no lighting, no pixel shader:
  // the fixed stages.
  State(ctx, base, kRsCullMode, 0);
  State(ctx, base, kRsColorWriteEnable, 0x01010101);
  x86_store32(base, d3d::kRenderStates + 4 * kRsLighting, 0);
  D3d(ctx, base, d3d::kSetPixelShader, {0});
  D3d(ctx, base, d3d::kSetVertexShader, {kFvf});
  const uint32_t back = D3d(ctx, base, d3d::kGetBackBuffer, {0});
  const uint32_t depth = x86_load32(base, d3d::kDepthSurface);

  // Clears: whole, only red and green, two rectangles.
  Clear(ctx, base, 0xF3, 0xFF336699);
  Finish(ctx, base, back, kSceneClear);
  Clear(ctx, base, 0x30, 0x00AABBCC);
  Finish(ctx, base, back, kSceneMasked);
  Put(base, kRects, {0, 0, 10, 10, 600, 400, 640, 480});
  Clear(ctx, base, 0xF0, 0xFF00FF00, 1.0f, kRects, 2);
  Finish(ctx, base, back, kSceneRects);

  // Textured quads: point sampled, and linear modulated by grey.
  State(ctx, base, kRsZEnable, 0);
  Clear(ctx, base, 0xF3, 0xFF000000);
  Texturing(ctx, base, kTexture, 2, 1);
  DrawQuad(ctx, base, Quad(base, 0, 0, 0, 256, 256, 0.5f, 0xFFFFFFFF));
  Texturing(ctx, base, kTexture, 4, 2);
  DrawQuad(ctx, base, Quad(base, 1, 320, 0, 576, 256, 0.5f, 0xFF808080));
  Finish(ctx, base, back, kSceneTextured);

  // Depth: green at 0.5; red behind it at 0.75 (hidden where they meet); blue in front at 0.25.
  Texturing(ctx, base, 0, 2, 1);
  State(ctx, base, kRsZEnable, 1);
  State(ctx, base, kRsZFunc, 0x203);
  State(ctx, base, kRsZWriteEnable, 1);
  Clear(ctx, base, 0xF3, 0xFF000000);
  DrawQuad(ctx, base, Quad(base, 0, 100, 100, 300, 300, 0.5f, 0xFF00FF00));
  DrawQuad(ctx, base, Quad(base, 1, 200, 200, 400, 400, 0.75f, 0xFFFF0000));
  DrawQuad(ctx, base, Quad(base, 2, 250, 50, 350, 450, 0.25f, 0xFF0000FF));
  Finish(ctx, base, back, kSceneDepth);

  // Blending: half-transparent red over blue; green added.
  State(ctx, base, kRsZEnable, 0);
  Clear(ctx, base, 0xF3, 0xFF0000FF);
  Blending(ctx, base, true);
  DrawQuad(ctx, base, Quad(base, 0, 0, 0, 320, 480, 0.5f, 0x80FF0000));
  Blending(ctx, base, true, 1, 1);
  DrawQuad(ctx, base, Quad(base, 1, 160, 120, 480, 360, 0.5f, 0xFF008000));
  Blending(ctx, base, false);
  Finish(ctx, base, back, kSceneBlend);

  // Copies: the 256x256 surface drawn into (yellow, a white quad in it), two of its rectangles
  // to points of the back buffer; then a CPU-written surface copied whole into the back buffer.
  D3d(ctx, base, d3d::kSetRenderTarget, {kTarget, 0});
  Clear(ctx, base, 0xF0, 0xFFFFFF00);
  DrawQuad(ctx, base, Quad(base, 0, 64, 64, 128, 128, 0.5f, 0xFFFFFFFF));
  D3d(ctx, base, d3d::kSetRenderTarget, {back, depth});
  Clear(ctx, base, 0xF3, 0xFF000000);
  Put(base, kRects, {0, 0, 128, 128, 64, 64, 128, 128});
  Put(base, kPoints, {400, 300, 200, 0});
  Own(ctx, base, kCopyRects, {kTarget, kRects, 2, back, kPoints});
  const uint32_t memory = 0x80000000u | x86_load32(base, kMemory + 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) x86_store32(base, memory + 4 * (y * 64 + x), 0xFF000000u | (x * 4) << 16 | (y * 4));
  Own(ctx, base, kCopyRects, {kMemory, 0, 0, back, 0});
  Finish(ctx, base, back, kSceneCopy);

  // The heaviest scene: textured, blended quads, a frame presented after each; timed in the
  // benchmark mode. Each Swap makes the other buffer the one drawn into.
  Texturing(ctx, base, kTexture, 4, 2);
  Blending(ctx, base, true);
  const uint32_t frames = mode == kModeBench ? kHeavyFrames : 2;
  if (mode == kModeBench) Own(ctx, base, kBenchStart, {});
  for (uint32_t f = 0; f < frames; ++f) {
    Clear(ctx, base, 0xF3, 0xFF202020);
    for (uint32_t q = 0; q < kHeavyQuads; ++q) {
      const float x = float((q * 37) % 600), y = float((q * 53) % 440);
      DrawQuad(ctx, base, Quad(base, q % 16, x, y, x + 40, y + 40, 0.5f, 0x40FFFFFF | (q % 7) << 16));
    }
    if (f + 1 < frames) D3d(ctx, base, d3d::kSwap, {0});
  }
  if (mode == kModeBench) Own(ctx, base, kBenchEnd, {frames, frames * kHeavyQuads});
  Blending(ctx, base, false);
  Finish(ctx, base, D3d(ctx, base, d3d::kGetBackBuffer, {0}), kSceneHeavy);

  // The picture held on screen for a capture: the textured scene, until the test says so.
  if (mode == kModeHold) {
    Texturing(ctx, base, kTexture, 2, 1);
    while (Own(ctx, base, kHold, {})) {
      Clear(ctx, base, 0xF3, 0xFF336699);
      DrawQuad(ctx, base, Quad(base, 0, 0, 0, 640, 480, 0.5f, 0xFFFFFFFF));
      D3d(ctx, base, d3d::kSwap, {0});
    }
  }
  Import(ctx, base, i_HalReturnToFirmware, {0});
}
