// The synthetic title's shown picture, written by hand in the form the recompiler generates: a
// 640x480 device on the console's Direct3D library, then frame after frame the same picture
// (clear, three flat patches, a white triangle on a black panel) presented with Swap, asking the
// port's Step function before each frame what to do.
#include <cstring>
#include <initializer_list>

#include "layout.h"
#include "title_calls.h"
#include "title_d3d8.h"
#include "title_present.h"

using namespace title;
using namespace title::d3d8;
using namespace title::present;

X86_FUNCTION(0002A800) { x86_trap(ctx, base, "the present scene's Step function is not bound"); }

namespace {

constexpr uint32_t kReturnAddress = 0x0002AFF0;
constexpr uint32_t kQuadList = 8, kTriangleList = 5;
constexpr uint32_t kFvfXyzrhw = 0x004, kFvfDiffuse = 0x040;
constexpr uint32_t kRsZEnable = 143, kRsCullMode = 147, kRsLighting = 102, kRsAlphaBlendEnable = 59,
                   kRsAlphaTestEnable = 60, kRsStencilEnable = 144, kRsFogEnable = 92, kRsShadeMode = 66,
                   kRsColorWriteEnable = 67;
constexpr uint32_t kTssColorOp = 12, kTssAlphaOp = 16, kTopDisable = 1;

uint32_t D3d(X86Context& ctx, uint8_t* base, d3d8::Lib f, std::initializer_list<uint32_t> args) {
  return CallLib(ctx, base, f, args, kReturnAddress);
}

float Bits(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Pre-transformed vertices (x, y, z, rhw, colour) written at `at` and drawn from user memory.
void Draw(X86Context& ctx, uint8_t* base, uint32_t at, uint32_t prim, std::initializer_list<float> values) {
  uint32_t p = at;
  for (float v : values) std::memcpy(base + p, &v, 4), p += 4;
  D3d(ctx, base, kDrawVerticesUP, {prim, uint32_t(values.size()) / 5, at, 20});
}

void Quad(X86Context& ctx, uint8_t* base, uint32_t at, const Patch& q) {
  const float c = Bits(q.colour), x0 = float(q.x0), y0 = float(q.y0), x1 = float(q.x1), y1 = float(q.y1);
  Draw(ctx, base, at, kQuadList, {x0, y0, 0, 1, c, x1, y0, 0, 1, c, x1, y1, 0, 1, c, x0, y1, 0, 1, c});
}

void Picture(X86Context& ctx, uint8_t* base, uint32_t vertices) {
  D3d(ctx, base, kClear, {0, 0, 0xF0, kBackground, 0x3F800000, 0});
  D3d(ctx, base, kSetVertexShader, {kFvfXyzrhw | kFvfDiffuse});
  uint32_t at = vertices;
  for (const Patch& p : kPatches) Quad(ctx, base, at, p), at += 80;
  Quad(ctx, base, at, kBlackPanel), at += 80;
  const float w = Bits(0xFFFFFFFF);
  Draw(ctx, base, at, kTriangleList,
       {kTriangle[0][0], kTriangle[0][1], 0, 1, w, kTriangle[1][0], kTriangle[1][1], 0, 1, w, kTriangle[2][0],
        kTriangle[2][1], 0, 1, w});
}

}  // namespace

void sub_0002A000(X86Context& ctx, uint8_t* base) {  // void __stdcall Present(uint32 show)
  const uint32_t show = x86_load32(base, ctx.esp + 4);
  // Memory for the device's present parameters, the vertices and the gamma ramp.
  const uint32_t memory = Import(ctx, base, i_MmAllocateContiguousMemory, {0x10000});
  if (!memory) x86_trap(ctx, base, "no contiguous memory for the present scene");
  std::memset(base + memory, 0, 0x10000);
  const uint32_t present = memory, vertices = memory + 0x100, ramp = memory + 0x1000;
  const uint32_t params[] = {640, 480, 0x06, 1, 0, 1, 0, 0, 1, 0x2A, 0, 60, 1, 0, 0, 0, 0};
  for (uint32_t i = 0; i < sizeof params / 4; ++i) x86_store32(base, present + 4 * i, params[i]);
  D3d(ctx, base, kCreateDevice, {0, 1, 0, 0x40, present, kDeviceOut});
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 256; ++i) {
      base[ramp + c * 256 + i] = uint8_t(255 - i);
      base[ramp + 768 + c * 256 + i] = uint8_t(i);
    }
  D3d(ctx, base, kSetRenderStateNotInline, {kRsZEnable, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsCullMode, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsLighting, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsAlphaBlendEnable, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsAlphaTestEnable, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsStencilEnable, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsFogEnable, 0});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsShadeMode, 0x1D01});
  D3d(ctx, base, kSetRenderStateNotInline, {kRsColorWriteEnable, 0x01010101});
  D3d(ctx, base, kSetTexture, {0, 0});
  D3d(ctx, base, kSetTextureStageState, {0, kTssColorOp, kTopDisable});
  D3d(ctx, base, kSetTextureStageState, {0, kTssAlphaOp, kTopDisable});
  for (;;) {
    const uint32_t what = CallDirect(ctx, base, sub_0002A800, {show}, kReturnAddress);
    if (what == kStop) break;
    if (what == kSetRamp || what == kSetIdentity) D3d(ctx, base, kSetGammaRamp, {0, what == kSetRamp ? ramp : ramp + 768});
    Picture(ctx, base, vertices);
    D3d(ctx, base, kSwap, {0});
  }
  Import(ctx, base, i_HalReturnToFirmware, {0});
  ctx.eax = 0;
  ctx.esp += 8;
}
