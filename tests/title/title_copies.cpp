// The synthetic title's scenes of copies, visibility tests and texture packs, and its pipeline
// benchmark (title_copies.h), written by hand in the form the recompiler generates.
#include "title_copies.h"

#define TITLE_SCENES_RETURN 0x0002FFF0
#include "title_scenes_run.h"

using namespace title::copies;

#define TITLE_COPIES_DEFAULT(name, address) \
  X86_FUNCTION(address) { x86_trap(ctx, base, "the copies' library function " #name " is not bound"); }
TITLE_COPIES_LIBRARY(TITLE_COPIES_DEFAULT)
#undef TITLE_COPIES_DEFAULT

namespace {

constexpr uint32_t kLinA8R8G8B8 = 1u | 2u << 4 | 0x12u << 8;

// A linear A8R8G8B8 surface of the title's own (rows of width x 4 bytes, a multiple of 64): its
// header's address; its pixels' address in `pixels`.
uint32_t Surface(Run& r, uint32_t w, uint32_t h, uint32_t& pixels) {
  pixels = r.Alloc(w * h * 4);
  const uint32_t header = r.Alloc(24);
  r.Put(header, {0x00050001, r.Physical(pixels), 0, kLinA8R8G8B8, (w - 1) | (h - 1) << 12 | (w * 4 / 64 - 1) << 24, 0});
  return header;
}

void CopyRects(Run& r, uint32_t source, uint32_t rect, uint32_t destination, uint32_t point) {
  Call(r.ctx, r.base, sub_0002F800, {source, rect, 1, destination, point});
}

// A visibility test of a 100x100 quad, its count printed.
void Visibility(Run& r) {
  r.Defaults();
  r.Clear(kClearTarget, 0xFF000000);
  Lib(r.ctx, r.base, kBeginVisibilityTest, {});
  r.Quad(50, 50, 150, 150, 0.5f, 0xFFFFFFFF);
  Lib(r.ctx, r.base, kEndVisibilityTest, {7});
  const uint32_t result = r.Alloc(8);
  Lib(r.ctx, r.base, kGetVisibilityTestResult, {7, result, 0});
  Figure(r, "visible pixels", x86_load32(r.base, result));
}

// The copies in a frame of their own, so that a frame capture begun at its first present holds
// them.
void Copies(Run& r) {
  r.Defaults();
  Lib(r.ctx, r.base, kSwap, {0});
  r.back = Lib(r.ctx, r.base, kGetBackBuffer, {0});
  uint32_t a_pixels, b_pixels, m_pixels;
  const uint32_t a = Surface(r, 128, 128, a_pixels), b = Surface(r, 128, 128, b_pixels),
                 m = Surface(r, 64, 64, m_pixels);
  // A: red with a green square; B: blue.
  Lib(r.ctx, r.base, kSetRenderTarget, {a, 0});
  r.Clear(kClearTarget, 0xFFFF0000);
  r.Quad(0, 0, 64, 64, 0, 0xFF00FF00);
  Lib(r.ctx, r.base, kSetRenderTarget, {b, 0});
  r.Clear(kClearTarget, 0xFF0000FF);
  Lib(r.ctx, r.base, kSetRenderTarget, {r.back, r.depth});
  // The green square of A to (32, 32) of B, on the GPU.
  const uint32_t square = r.Alloc(16), at = r.Alloc(8);
  r.Put(square, {0, 0, 64, 64});
  r.Put(at, {32, 32});
  CopyRects(r, a, square, b, at);
  // A yellow picture that only lies in memory, its top left 16x16 to (0, 0) of B.
  for (uint32_t i = 0; i < 64 * 64; ++i) x86_store32(r.base, m_pixels + 4 * i, 0xFFFFFF00);
  const uint32_t corner = r.Alloc(16), origin = r.Alloc(8);
  r.Put(corner, {0, 0, 16, 16});
  r.Put(origin, {0, 0});
  CopyRects(r, m, corner, b, origin);
  Lib(r.ctx, r.base, kBlockOnResource, {b});
  Call(r.ctx, r.base, kOwn[kSnapshot], {b, kCopiesScene});
  Lib(r.ctx, r.base, kSwap, {0});
}

void Packs(Run& r) {
  // Time for the warm-up to make the pipelines of an earlier run before the first draw.
  const uint32_t pause = r.Alloc(8);
  r.Put(pause, {uint32_t(-15000000), 0xFFFFFFFFu});
  Import(r.ctx, r.base, i_KeDelayExecutionThread, {0, 0, pause});
  r.Defaults();
  r.TextureStage();
  uint32_t headers[kPackTextures + 1];
  uint32_t first = 0;
  for (uint32_t t = 0; t < kPackTextures; ++t) {
    const uint32_t texels = r.Alloc(16 * 16 * 4);
    if (t == 0) first = texels;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        x86_store32(r.base, texels + 4 * Swizzle(x, y, 4),
                    0xFF000000u | ((16 * x + 80 * t) & 255) << 16 | (16 * y) << 8 | ((128 - 40 * t) & 255));
    headers[t] = r.Texture(texels, Run::Format2D(0x06, 4, 4));
  }
  // A second texture with the bytes of the first.
  const uint32_t twin = r.Alloc(16 * 16 * 4);
  std::memcpy(r.base + twin, r.base + first, 16 * 16 * 4);
  headers[kPackTextures] = r.Texture(twin, Run::Format2D(0x06, 4, 4));
  // Frames of the quads for a second and a half (the performance log counts from the first
  // present on), the last one kept.
  Lib(r.ctx, r.base, kSwap, {0});
  const uint64_t start = Counter(r.ctx, r.base);
  for (;;) {
    r.back = Lib(r.ctx, r.base, kGetBackBuffer, {0});
    r.Clear(kClearTarget, 0xFF404040);
    const uint32_t order[4] = {0, kPackTextures, 1, 2};
    for (uint32_t q = 0; q < 4; ++q) {
      Lib(r.ctx, r.base, kSetTexture, {0, headers[order[q]]});
      r.TexturedQuad(128.0f * q, 0, 128.0f * q + 128, 128);
    }
    if (Counter(r.ctx, r.base) - start > 733333333ull * 3 / 2) break;
    Lib(r.ctx, r.base, kSwap, {0});
  }
  Lib(r.ctx, r.base, kSetTexture, {0, 0});
  r.Snap(Scene(kPacksScene));
}

// Frames drawing 10 new pipelines each (blend factors and equations), until all 300 were drawn,
// then 30 frames of all of them; each frame's draws timed (where shaders and pipelines are made),
// not its Swap (where the GPU's drawing is waited for).
void PipelineBench(Run& r) {
  r.Defaults();
  const uint32_t factors[10] = {0, 1, 0x300, 0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307};
  const uint32_t ops[3] = {0x8006, 0x800A, 0x800B};
  r.RS(kRsAlphaBlendEnable, 1);
  uint64_t longest = 0;
  uint32_t slow = 0;
  const uint32_t steps = kBenchPipelines / 10;
  const uint32_t mark = r.next;
  for (uint32_t f = 0; f < steps + 30; ++f) {
    r.next = mark;  // the vertices of the frame before were taken in by its draws
    const uint64_t t0 = Counter(r.ctx, r.base);
    r.Clear(kClearTarget, 0xFF000000);
    const uint32_t n = f < steps ? (f + 1) * 10 : kBenchPipelines;
    for (uint32_t i = 0; i < n; ++i) {
      r.RS(kRsSrcBlend, factors[i % 10]);
      r.RS(kRsDestBlend, factors[i / 10 % 10]);
      r.RS(kRsBlendOp, ops[i / 100]);
      const float x = float(i % 20) * 32, y = float(i / 20) * 32;
      r.Quad(x, y, x + 30, y + 30, 0, 0x80FF8040);
    }
    const uint64_t ticks = Counter(r.ctx, r.base) - t0;
    if (ticks > longest) longest = ticks;
    if (ticks * 1000 > 733333333ull * 50) ++slow;
    Lib(r.ctx, r.base, kSwap, {0});
  }
  // 733,333,333 counter ticks a second.
  Figure(r, "longest frame us", uint32_t(longest * 1000000 / 733333333ull));
  Figure(r, "frames over 50 ms", slow);
}

}  // namespace

void sub_0002F000(X86Context& ctx, uint8_t* base) {  // void __stdcall Copies(uint32 mode)
  const uint32_t mode = x86_load32(base, ctx.esp + 4);
  Run r{ctx, base};
  r.Start(0x100000);
  if (mode == 2) {
    PipelineBench(r);
  } else {
    if (mode == 0) Copies(r);
    else Packs(r);
    Visibility(r);
  }
  Import(ctx, base, i_HalReturnToFirmware, {0});
  ctx.eax = 0;
  ctx.esp += 8;
}
