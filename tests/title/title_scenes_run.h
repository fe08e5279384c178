#pragma once
// What the title's drawing scenes share (title_scenes.cpp, title_copies.cpp): calls of the
// console's Direct3D library and of the scenes' own library functions from hand-written guest
// code, the console enumerations they use, and one scene run (a device on contiguous memory,
// states, clears, draws from user memory, textures, snapshots of the back buffer).
//
// The values of the console's enumerations used here are its Direct3D 8's: render and stage
// states by the console's numbering, D3DCMP_* 0x200 + n, D3DBLEND_SRCALPHA 0x302, D3DSTENCILOP_*
// 0x1E00 + n, D3DSHADE_FLAT 0x1D00, D3DCOLORWRITEENABLE_ALL 0x01010101, pre-transformed depth in
// units of the depth buffer's largest value (16,777,215 for D24S8).
#include <cstring>
#include <initializer_list>
#include <string>

#include "layout.h"
#include "title_calls.h"
#include "title_d3d8.h"
#include "title_scenes.h"

#define TITLE_SCENES_DECLARE(name, address) X86_DECLARE(address);
TITLE_SCENES_LIBRARY(TITLE_SCENES_DECLARE)
#undef TITLE_SCENES_DECLARE

// The scenes' files are written as the recompiler writes guest code: every name of the title's
// layout at hand.
using namespace title;
using namespace title::d3d8;
using namespace title::scenes;

namespace {

#define TITLE_POINTER(name, address) sub_##address,
constexpr X86Function kOwn[] = {TITLE_SCENES_LIBRARY(TITLE_POINTER)};
#undef TITLE_POINTER

// The return address of a file's calls of library functions: inside that file's own page (a file
// defines TITLE_SCENES_RETURN before including this one); the drawing scenes' by default.
#ifndef TITLE_SCENES_RETURN
#define TITLE_SCENES_RETURN 0x00022FF0
#endif
constexpr uint32_t kReturnAddress = TITLE_SCENES_RETURN;

// Console enumerations.
constexpr uint32_t kPointList = 1, kTriangleList = 5, kTriangleStrip = 6, kQuadList = 8;
constexpr uint32_t kRsZFunc = 57, kRsAlphaFunc = 58, kRsAlphaBlendEnable = 59, kRsAlphaTestEnable = 60,
                   kRsAlphaRef = 61, kRsSrcBlend = 62, kRsDestBlend = 63, kRsZWriteEnable = 64, kRsShadeMode = 66,
                   kRsColorWriteEnable = 67, kRsStencilZFail = 68, kRsStencilPass = 69, kRsStencilFunc = 70,
                   kRsStencilRef = 71, kRsStencilMask = 72, kRsStencilWriteMask = 73, kRsBlendOp = 74,
                   kRsFogEnable = 92, kRsFogTableMode = 93, kRsFogStart = 94, kRsFogEnd = 95, kRsLighting = 102,
                   kRsFogColor = 138, kRsZEnable = 143, kRsStencilEnable = 144, kRsStencilFail = 145,
                   kRsCullMode = 147;
constexpr uint32_t kTssAddressU = 0, kTssAddressV = 1, kTssMagFilter = 3, kTssMinFilter = 4, kTssMipFilter = 5,
                   kTssColorOp = 12, kTssColorArg1 = 14, kTssAlphaOp = 16, kTssAlphaArg1 = 18;
constexpr uint32_t kTopDisable = 1, kTopSelectArg1 = 2;
constexpr uint32_t kTaDiffuse = 0, kTaTexture = 2;
constexpr uint32_t kTsView = 0, kTsProjection = 1, kTsWorld = 6;
constexpr uint32_t kFvfXyz = 0x002, kFvfXyzrhw = 0x004, kFvfDiffuse = 0x040, kFvfTex1 = 0x100;
constexpr uint32_t kClearTarget = 0xF0, kClearZ = 0x01, kClearStencil = 0x02;
constexpr float kZMax = 16777215.0f;  // D24S8

inline uint32_t F(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

inline uint32_t Call(X86Context& ctx, uint8_t* base, X86Function f, std::initializer_list<uint32_t> args) {
  return CallDirect(ctx, base, f, args, kReturnAddress);
}
inline uint32_t Lib(X86Context& ctx, uint8_t* base, d3d8::Lib f, std::initializer_list<uint32_t> args) {
  return CallLib(ctx, base, f, args, kReturnAddress);
}

// One scene run: the guest context, its memory, and a bump allocator over contiguous memory.
struct Run {
  X86Context& ctx;
  uint8_t* base;
  uint32_t next = 0, end = 0;
  uint32_t back = 0, depth = 0;

  // `bytes` of contiguous memory to allocate from, then a 640x480 A8R8G8B8 device with one back
  // buffer and a D24S8 depth buffer.
  void Start(uint32_t bytes) {
    next = Import(ctx, base, i_MmAllocateContiguousMemory, {bytes});
    end = next + bytes;
    if (!next) x86_trap(ctx, base, "no contiguous memory for the scenes");
    uint32_t present = Alloc(0x60);
    Put(present, {640, 480, 0x06, 1, 0, 1, 0, 0, 1, 0x2A, 0, 60, 1, 0, 0, 0, 0});
    Lib(ctx, base, kCreateDevice, {0, 1, 0, 0x40, present, kDeviceOut});
    back = Lib(ctx, base, kGetBackBuffer, {0});
    depth = x86_load32(base, kDepthSurface);
  }
  uint32_t Alloc(uint32_t bytes) {
    uint32_t at = (next + 255) & ~255u;
    next = at + bytes;
    if (next > end) x86_trap(ctx, base, "the scenes ran out of their memory");
    std::memset(base + at, 0, bytes);
    return at;
  }
  uint32_t Physical(uint32_t va) { return Import(ctx, base, i_MmGetPhysicalAddress, {va}); }
  void Put(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) x86_store32(base, at, w), at += 4;
  }
  void RS(uint32_t n, uint32_t v) { Lib(ctx, base, kSetRenderStateNotInline, {n, v}); }
  void TSS(uint32_t stage, uint32_t s, uint32_t v) { Lib(ctx, base, kSetTextureStageState, {stage, s, v}); }
  void Clear(uint32_t flags, uint32_t colour, float z = 1.0f, uint32_t stencil = 0) {
    Lib(ctx, base, d3d8::kClear, {0, 0, flags, colour, F(z), stencil});
  }
  // Vertices in the run's memory, drawn from user memory.
  void Draw(uint32_t prim, uint32_t fvf, uint32_t stride, std::initializer_list<float> values) {
    const uint32_t count = uint32_t(values.size()) * 4 / stride;
    uint32_t at = Alloc(uint32_t(values.size()) * 4);
    uint32_t p = at;
    for (float v : values) std::memcpy(base + p, &v, 4), p += 4;
    Lib(ctx, base, kSetVertexShader, {fvf});
    Lib(ctx, base, kDrawVerticesUP, {prim, count, at, stride});
  }
  // A pre-transformed coloured quad (top left, top right, bottom right, bottom left).
  void Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    const float c = Bits(colour);
    Draw(kQuadList, kFvfXyzrhw | kFvfDiffuse, 20,
         {x0, y0, z * kZMax, 1, c, x1, y0, z * kZMax, 1, c, x1, y1, z * kZMax, 1, c, x0, y1, z * kZMax, 1, c});
  }
  // A pre-transformed textured quad over the whole texture: coordinates 0 to 1, or 0 to the
  // texture's size for a linear texture (which the console addresses by texels).
  void TexturedQuad(float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFF, float u = 1, float v = 1) {
    const float c = Bits(colour);
    Draw(kQuadList, kFvfXyzrhw | kFvfDiffuse | kFvfTex1, 28,
         {x0, y0, 0, 1, c, 0, 0, x1, y0, 0, 1, c, u, 0, x1, y1, 0, 1, c, u, v, x0, y1, 0, 1, c, 0, v});
  }
  static float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // A texture header of a format word (and a Size word for a linear one) over `data`.
  uint32_t Texture(uint32_t data, uint32_t format, uint32_t size = 0) {
    uint32_t h = Alloc(20);
    Put(h, {0x00040001, Physical(data), 0, format, size});
    return h;
  }
  // The format word of a swizzled 2D texture of 2^lw x 2^lh texels.
  static uint32_t Format2D(uint32_t code, uint32_t lw, uint32_t lh, uint32_t levels = 1) {
    return 1u | 2u << 4 | code << 8 | levels << 16 | lw << 20 | lh << 24;
  }
  void Snap(Scene n) {
    Lib(ctx, base, kBlockOnResource, {back});
    Call(ctx, base, kOwn[kSnapshot], {back, n});
  }
  // The states every scene starts from: no depth, stencil, blending, alpha test or fog; no
  // culling; every channel written; stage 0 off and no texture.
  void Defaults() {
    RS(kRsZEnable, 0);
    RS(kRsZWriteEnable, 1);
    RS(kRsZFunc, 0x203);
    RS(kRsStencilEnable, 0);
    RS(kRsAlphaBlendEnable, 0);
    RS(kRsAlphaTestEnable, 0);
    RS(kRsFogEnable, 0);
    RS(kRsCullMode, 0);
    RS(kRsLighting, 0);
    RS(kRsShadeMode, 0x1D01);
    RS(kRsColorWriteEnable, 0x01010101);
    TSS(0, kTssColorOp, kTopDisable);
    TSS(0, kTssAlphaOp, kTopDisable);
    TSS(0, kTssMinFilter, 1);
    TSS(0, kTssMagFilter, 1);
    TSS(0, kTssMipFilter, 0);
    TSS(0, kTssAddressU, 3);
    TSS(0, kTssAddressV, 3);
    Lib(ctx, base, kSetTexture, {0, 0});
  }
  // Stage 0 shows its texture as it is.
  void TextureStage() {
    TSS(0, kTssColorOp, kTopSelectArg1);
    TSS(0, kTssColorArg1, kTaTexture);
    TSS(0, kTssAlphaOp, kTopSelectArg1);
    TSS(0, kTssAlphaArg1, kTaTexture);
  }
};

// The swizzled offset of texel (x, y) of a 2^n x 2^n texture: x and y bits interleaved, x lowest.
inline uint32_t Swizzle(uint32_t x, uint32_t y, uint32_t n) {
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; ++i) o |= ((x >> i) & 1) << (2 * i) | ((y >> i) & 1) << (2 * i + 1);
  return o;
}

// DbgPrint("bench: <label> <value>") with the text in the run's memory.
inline void Figure(Run& r, const char* label, uint32_t value) {
  std::string format = std::string("bench: ") + label + " %u\n";
  uint32_t at = r.Alloc(uint32_t(format.size()) + 1);
  std::memcpy(r.base + at, format.c_str(), format.size() + 1);
  Import(r.ctx, r.base, i_DbgPrint, {at, value}, true);
}

}  // namespace
