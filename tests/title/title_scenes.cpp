// The synthetic title's drawing scenes, written by hand in the form the recompiler generates: a
// device on the console's Direct3D library, then one scene after another drawn into the back
// buffer and read back as the game reads what it drew (BlockOnResource, then the pixels in guest
// memory, kept by the port's Snapshot): flat and Gouraud triangles; textured quads in
// A8R8G8B8, DXT1 (30x30, linear), P8 with two palettes and A8; depth tests, stencil, alpha
// blending, the alpha test and fog; a render target drawn and then used as a texture; draws with
// bad input. Then a run of frames of ten identical draws and a strip, for two seconds and a half.
#include <cstring>
#include <initializer_list>
#include <string>

#include "title_scenes_run.h"

// --- The test's own library functions (bound by the port) ------------------------------------

#define TITLE_SCENES_DEFAULT(name, address) \
  X86_FUNCTION(address) { x86_trap(ctx, base, "the scenes' library function " #name " is not bound"); }
TITLE_SCENES_LIBRARY(TITLE_SCENES_DEFAULT)
#undef TITLE_SCENES_DEFAULT

namespace {

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

void Scenes(X86Context& ctx, uint8_t* base) {
  Run r{ctx, base};
  r.Start(0x100000);

  // Flat shading: the first vertex's colour over the whole triangle.
  r.Defaults();
  r.Clear(kClearTarget, 0xFF102030);
  r.RS(kRsShadeMode, 0x1D00);
  auto triangle = [&] {
    const float red = Run::Bits(0xFFFF0000), green = Run::Bits(0xFF00FF00), blue = Run::Bits(0xFF0000FF);
    r.Draw(kTriangleList, kFvfXyzrhw | kFvfDiffuse, 20,
           {100, 100, 0, 1, red, 300, 100, 0, 1, green, 100, 300, 0, 1, blue});
  };
  triangle();
  r.Snap(kFlat);
  // Gouraud shading: the colours interpolated.
  r.Clear(kClearTarget, 0xFF102030);
  r.RS(kRsShadeMode, 0x1D01);
  triangle();
  r.Snap(kGouraud);

  // A8R8G8B8, swizzled 16x16: texel (x, y) = ARGB (128 + 8x, 16x, 16y, 255 - 16y).
  r.Defaults();
  r.TextureStage();
  uint32_t argb = r.Alloc(16 * 16 * 4);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      x86_store32(base, argb + 4 * Swizzle(x, y, 4), (128 + 8 * x) << 24 | (x * 16) << 16 | (y * 16) << 8 | (255 - 16 * y));
  uint32_t argb_tex = r.Texture(argb, Run::Format2D(0x06, 4, 4));
  r.Clear(kClearTarget, 0xFF404040);
  Lib(ctx, base, kSetTexture, {0, argb_tex});
  r.TexturedQuad(0, 0, 256, 256);
  r.Snap(kArgb);

  // DXT1, linear 30x30 (rows of 8 blocks, 64 bytes): block (bx, by) one colour.
  uint32_t dxt = r.Alloc(64 * 8);
  for (uint32_t by = 0; by < 8; ++by)
    for (uint32_t bx = 0; bx < 8; ++bx) {
      const uint16_t c = Rgb565(bx * 32, by * 32, 255 - bx * 32);
      const uint32_t at = dxt + by * 64 + bx * 8;
      x86_store32(base, at, uint32_t(c) | uint32_t(c) << 16);
      x86_store32(base, at + 4, 0);  // every texel colour 0
    }
  uint32_t dxt_tex = r.Texture(dxt, 1u | 2u << 4 | 0x0Cu << 8, 29u | 29u << 12 | 0u << 24);
  r.Clear(kClearTarget, 0xFF404040);
  Lib(ctx, base, kSetTexture, {0, dxt_tex});
  r.TexturedQuad(0, 0, 256, 256, 0xFFFFFFFF, 30, 30);
  r.Snap(kDxt1);

  // P8, swizzled 16x16, index x + 16y, drawn with two palettes of 256 entries.
  uint32_t p8 = r.Alloc(256);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) base[p8 + Swizzle(x, y, 4)] = uint8_t(x + 16 * y);
  uint32_t colours[2] = {r.Alloc(1024), r.Alloc(1024)}, palettes[2];
  for (uint32_t i = 0; i < 256; ++i) {
    x86_store32(base, colours[0] + 4 * i, 0xFF000000u | i << 16);
    x86_store32(base, colours[1] + 4 * i, 0xFF000000u | i << 8 | (255 - i));
  }
  for (int i = 0; i < 2; ++i) {
    palettes[i] = r.Alloc(12);
    r.Put(palettes[i], {0x00030001, r.Physical(colours[i]), 0});
  }
  uint32_t p8_tex = r.Texture(p8, Run::Format2D(0x0B, 4, 4));
  r.Clear(kClearTarget, 0xFF404040);
  Lib(ctx, base, kSetTexture, {0, p8_tex});
  Call(ctx, base, kOwn[kSetPalette], {0, palettes[0]});
  r.TexturedQuad(0, 0, 256, 256);
  Call(ctx, base, kOwn[kSetPalette], {0, palettes[1]});
  r.TexturedQuad(320, 0, 576, 256);
  r.Snap(kP8);

  // A8, swizzled 16x16, alpha 16x + y: the vertex colour (yellow) blended by the texture's
  // alpha over blue (the colour is the vertex's alone: what an alpha texture gives as colour
  // does not matter).
  uint32_t a8 = r.Alloc(256);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) base[a8 + Swizzle(x, y, 4)] = uint8_t(16 * x + y);
  uint32_t a8_tex = r.Texture(a8, Run::Format2D(0x19, 4, 4));
  r.Clear(kClearTarget, 0xFF0000FF);
  Lib(ctx, base, kSetTexture, {0, a8_tex});
  r.TSS(0, kTssColorOp, kTopSelectArg1);
  r.TSS(0, kTssColorArg1, kTaDiffuse);
  r.TSS(0, kTssAlphaOp, kTopSelectArg1);
  r.TSS(0, kTssAlphaArg1, kTaTexture);
  r.RS(kRsAlphaBlendEnable, 1);
  r.RS(kRsSrcBlend, 0x302);
  r.RS(kRsDestBlend, 0x303);
  r.RS(kRsBlendOp, 0x8006);
  r.TexturedQuad(0, 0, 256, 256, 0xFFFFFF00);
  r.Snap(kA8);

  // Depth: red at 0.25 and green at 0.75 (less or equal, written); blue at 0.5 without writing
  // depth; yellow at 0.6 where only blue was drawn.
  r.Defaults();
  r.Clear(kClearTarget | kClearZ | kClearStencil, 0xFF000000, 1.0f, 0);
  r.RS(kRsZEnable, 1);
  r.Quad(100, 100, 300, 300, 0.25f, 0xFFFF0000);
  r.Quad(200, 200, 400, 400, 0.75f, 0xFF00FF00);
  r.RS(kRsZWriteEnable, 0);
  r.Quad(50, 50, 450, 450, 0.5f, 0xFF0000FF);
  r.RS(kRsZWriteEnable, 1);
  r.Quad(340, 340, 360, 360, 0.6f, 0xFFFFFF00);
  r.Snap(kDepth);

  // Stencil: 1 written where a quad covers (no colour), then green only where the stencil is 1.
  r.Defaults();
  r.Clear(kClearTarget | kClearZ | kClearStencil, 0xFF202020, 1.0f, 0);
  r.RS(kRsStencilEnable, 1);
  r.RS(kRsStencilMask, 0xFF);
  r.RS(kRsStencilWriteMask, 0xFF);
  r.RS(kRsStencilFunc, 0x207);
  r.RS(kRsStencilRef, 1);
  r.RS(kRsStencilFail, 0x1E00);
  r.RS(kRsStencilZFail, 0x1E00);
  r.RS(kRsStencilPass, 0x1E01);
  r.RS(kRsColorWriteEnable, 0);
  r.Quad(100, 100, 300, 300, 0.5f, 0xFFFFFFFF);
  r.RS(kRsColorWriteEnable, 0x01010101);
  r.RS(kRsStencilFunc, 0x202);
  r.RS(kRsStencilPass, 0x1E00);
  r.Quad(0, 0, 640, 480, 0.5f, 0xFF00FF00);
  r.Snap(kStencil);

  // Blending: half-transparent red over grey (source alpha, inverse source alpha), then green
  // added (one, one) over part of it.
  r.Defaults();
  r.Clear(kClearTarget, 0xFF808080);
  r.RS(kRsAlphaBlendEnable, 1);
  r.RS(kRsBlendOp, 0x8006);
  r.RS(kRsSrcBlend, 0x302);
  r.RS(kRsDestBlend, 0x303);
  r.Quad(100, 100, 300, 300, 0, 0x80FF0000);
  r.RS(kRsSrcBlend, 1);
  r.RS(kRsDestBlend, 1);
  r.Quad(200, 200, 400, 400, 0, 0xFF003000);
  r.Snap(kBlend);

  // Alpha test: the A8R8G8B8 texture's alpha is 128 + 8x; greater or equal 192 keeps x >= 8.
  r.Defaults();
  r.TextureStage();
  r.Clear(kClearTarget, 0xFF404040);
  r.RS(kRsAlphaTestEnable, 1);
  r.RS(kRsAlphaFunc, 0x206);
  r.RS(kRsAlphaRef, 192);
  Lib(ctx, base, kSetTexture, {0, argb_tex});
  r.TexturedQuad(0, 0, 256, 256);
  r.Snap(kAlphaTest);

  // Fog: an untransformed red quad at depth 0.5 under identity transforms, linear fog from 0
  // to 1 towards blue: half of each.
  r.Defaults();
  r.Clear(kClearTarget, 0xFF000000);
  uint32_t identity = r.Alloc(64);
  for (int i = 0; i < 4; ++i) x86_store32(base, identity + 20 * i, F(1.0f));
  Lib(ctx, base, kSetTransform, {kTsWorld, identity});
  Lib(ctx, base, kSetTransform, {kTsView, identity});
  Lib(ctx, base, kSetTransform, {kTsProjection, identity});
  r.RS(kRsFogEnable, 1);
  r.RS(kRsFogTableMode, 3);
  r.RS(kRsFogStart, F(0.0f));
  r.RS(kRsFogEnd, F(1.0f));
  r.RS(kRsFogColor, 0x000000FF);
  {
    const float red = Run::Bits(0xFFFF0000);
    r.Draw(kQuadList, kFvfXyz | kFvfDiffuse, 16,
           {-0.5f, 0.5f, 0.5f, red, 0.5f, 0.5f, 0.5f, red, 0.5f, -0.5f, 0.5f, red, -0.5f, -0.5f, 0.5f, red});
  }
  r.Snap(kFog);

  // A 64x64 render target of the title's own: green, a red triangle over its top left half; then
  // drawn as a texture into the back buffer.
  r.Defaults();
  uint32_t pixels = r.Alloc(64 * 256);
  uint32_t surface = r.Alloc(24);
  const uint32_t lin_format = 1u | 2u << 4 | 0x12u << 8, lin_size = 63u | 63u << 12 | 3u << 24;
  r.Put(surface, {0x00050001, r.Physical(pixels), 0, lin_format, lin_size, 0});
  Lib(ctx, base, kSetRenderTarget, {surface, 0});
  r.Clear(kClearTarget, 0xFF00FF00);
  {
    const float red = Run::Bits(0xFFFF0000);
    r.Draw(kTriangleList, kFvfXyzrhw | kFvfDiffuse, 20, {0, 0, 0, 1, red, 64, 0, 0, 1, red, 0, 64, 0, 1, red});
  }
  Lib(ctx, base, kSetRenderTarget, {r.back, r.depth});
  r.TextureStage();
  r.Clear(kClearTarget, 0xFF404040);
  Lib(ctx, base, kSetTexture, {0, r.Texture(pixels, lin_format, lin_size)});
  r.TexturedQuad(0, 0, 256, 256, 0xFFFFFFFF, 64, 64);
  r.Snap(kTargetTexture);

  // Bad input: an address mode the console has not (drawn as wrap); a texture whose memory is
  // not in use (the stage samples nothing: black); a draw of more vertices than any console
  // draw (left out).
  r.Defaults();
  r.TextureStage();
  r.Clear(kClearTarget, 0xFF404040);
  r.TSS(0, kTssAddressU, 99);
  Lib(ctx, base, kSetTexture, {0, argb_tex});
  r.TexturedQuad(0, 0, 256, 256);
  r.TSS(0, kTssAddressU, 3);
  uint32_t missing = r.Alloc(20);
  r.Put(missing, {0x00040001, 0x70000000, 0, Run::Format2D(0x06, 4, 4), 0});
  Lib(ctx, base, kSetTexture, {0, missing});
  r.TexturedQuad(320, 0, 576, 256);
  uint32_t few = r.Alloc(64);
  uint32_t vb = r.Alloc(12);
  r.Put(vb, {0x00000001, r.Physical(few), 0});
  Lib(ctx, base, kSetVertexShader, {kFvfXyzrhw | kFvfDiffuse});
  Lib(ctx, base, kSetStreamSource, {0, vb, 20});
  Lib(ctx, base, kDrawVertices, {kTriangleList, 0, 0x01000003});
  Lib(ctx, base, kDrawVertices, {kPointList, 0, 0});
  r.Snap(kBadInput);

  // Frames of ten identical draws (side by side from one vertex buffer) and a strip after them.
  r.Defaults();
  const uint32_t n = kRepeatDraws;
  uint32_t quads = r.Alloc((6 * n + 4) * 20);
  auto vertex = [&](uint32_t i, float x, float y, uint32_t colour) {
    const uint32_t at = quads + 20 * i;
    r.Put(at, {F(x), F(y), F(0), F(1), colour});
  };
  for (uint32_t q = 0; q < n; ++q) {
    const float x0 = 20.0f + 60.0f * q, x1 = x0 + 40.0f;
    const uint32_t c = 0xFF000000u | (25 * q) << 16 | 0x8000u | (250 - 25 * q);
    const float corners[6][2] = {{x0, 100}, {x1, 100}, {x1, 200}, {x0, 100}, {x1, 200}, {x0, 200}};
    for (uint32_t v = 0; v < 6; ++v) vertex(6 * q + v, corners[v][0], corners[v][1], c);
  }
  const float strip[4][2] = {{20, 300}, {620, 300}, {20, 400}, {620, 400}};
  for (uint32_t v = 0; v < 4; ++v) vertex(6 * n + v, strip[v][0], strip[v][1], 0xFFFFFFFF);
  uint32_t quads_vb = r.Alloc(12);
  r.Put(quads_vb, {0x00000001, r.Physical(quads), 0});
  Lib(ctx, base, kSetVertexShader, {kFvfXyzrhw | kFvfDiffuse});
  Lib(ctx, base, kSetStreamSource, {0, quads_vb, 20});
  auto frame = [&] {
    r.Clear(kClearTarget, 0xFF000000);
    for (uint32_t q = 0; q < n; ++q) Lib(ctx, base, kDrawVertices, {kTriangleList, 6 * q, 6});
    Lib(ctx, base, kDrawVertices, {kTriangleStrip, 6 * n, 4});
  };
  const uint64_t start = Counter(ctx, base);
  for (uint32_t f = 0; f < 1000; ++f) {
    frame();
    Lib(ctx, base, kSwap, {0});
    if (Counter(ctx, base) - start > 733333333ull * 5 / 2) break;  // two seconds and a half
  }
  r.back = Lib(ctx, base, kGetBackBuffer, {0});
  frame();
  r.Snap(kRepeat);
  Lib(ctx, base, kSetTexture, {0, 0});
  Lib(ctx, base, kSetStreamSource, {0, 0, 0});
}

// The draw benchmark: frames of 2,000 textured quads from user memory, the texture and a render
// state changed every 4 draws; the CPU time of each frame's draws (the library, the front end
// and the renderer up to the recorded command list), presents not counted, and the time of the
// whole frames. Frames 10 to 69 are measured (the first ones make shaders and pipelines).
void DrawBench(X86Context& ctx, uint8_t* base) {
  Run r{ctx, base};
  r.Start(0x200000);
  r.Defaults();
  r.TextureStage();
  uint32_t textures[2];
  for (uint32_t t = 0; t < 2; ++t) {
    uint32_t texels = r.Alloc(64 * 64 * 4);
    for (uint32_t i = 0; i < 64 * 64; ++i) x86_store32(base, texels + 4 * i, 0xFF000000u | i * (t ? 0x010203u : 0x030201u));
    textures[t] = r.Texture(texels, Run::Format2D(0x06, 6, 6));
  }
  constexpr uint32_t kDraws = 2000, kStride = 28;
  uint32_t vertices = r.Alloc(kDraws * 6 * kStride);
  for (uint32_t i = 0; i < kDraws; ++i) {
    const float x = float(i % 50) * 12.0f, y = float(i / 50) * 12.0f;
    const float q[6][4] = {{x, y, 0, 0}, {x + 10, y, 1, 0}, {x + 10, y + 10, 1, 1},
                           {x, y, 0, 0}, {x + 10, y + 10, 1, 1}, {x, y + 10, 0, 1}};
    for (uint32_t v = 0; v < 6; ++v) {
      const uint32_t at = vertices + (i * 6 + v) * kStride;
      r.Put(at, {F(q[v][0]), F(q[v][1]), F(0), F(1), 0xFFFFFFFF, F(q[v][2]), F(q[v][3])});
    }
  }
  Lib(ctx, base, kSetVertexShader, {kFvfXyzrhw | kFvfDiffuse | kFvfTex1});
  r.RS(kRsAlphaTestEnable, 1);
  r.RS(kRsAlphaFunc, 0x207);
  uint64_t ticks = 0, frames_start = 0;
  for (uint32_t f = 0; f < 70; ++f) {
    if (f == 10) frames_start = Counter(ctx, base);
    r.Clear(kClearTarget, 0xFF000000);
    const uint64_t t0 = Counter(ctx, base);
    for (uint32_t i = 0; i < kDraws; ++i) {
      if (i % 4 == 0) {
        Lib(ctx, base, kSetTexture, {0, textures[(i / 4) & 1]});
        r.RS(kRsAlphaRef, (i / 4) & 255);
      }
      Lib(ctx, base, kDrawVerticesUP, {kTriangleList, 6, vertices + i * 6 * kStride, kStride});
    }
    if (f >= 10) ticks += Counter(ctx, base) - t0;
    Lib(ctx, base, kSwap, {0});
  }
  // 733,333,333 counter ticks a second: ns = ticks * 15 / 11.
  // The whole frames, presents included: the frame rate the renderer keeps on this scene.
  const uint64_t frames_ticks = Counter(ctx, base) - frames_start;
  Figure(r, "frame us", uint32_t(frames_ticks * 15 / 11 / 1000 / 60));
  Figure(r, "draw ns x100", uint32_t(ticks * 1500 / 11 / (60ull * kDraws)));
  Figure(r, "draws a frame", kDraws);
}

}  // namespace

void sub_00022000(X86Context& ctx, uint8_t* base) {  // void __stdcall Scenes(uint32 bench)
  if (x86_load32(base, ctx.esp + 4))
    DrawBench(ctx, base);
  else
    Scenes(ctx, base);
  Import(ctx, base, i_HalReturnToFirmware, {0});
  ctx.eax = 0;
  ctx.esp += 8;
}
