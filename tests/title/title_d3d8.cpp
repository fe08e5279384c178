// The synthetic title's graphics, written by hand in the form the recompiler generates: a
// device, render and texture-stage states (through the library and, for deferred ones, the
// library's inline code that writes its arrays), transforms, a vertex program and a pixel
// shader, draws from a vertex buffer, from user memory, from a push block and in immediate mode,
// a surface lock, a visibility test, and 120 presented frames. With the benchmark flag it
// measures the vertical blank and the cost of a draw instead.
//
// The console's Direct3D library functions are guest functions at the addresses of
// TITLE_D3D8_LIBRARY; their bodies here only trap: the port binds each one to the framework.
#include <cstring>
#include <initializer_list>
#include <string>

#include "title_calls.h"
#include "title_d3d8.h"

using namespace title;
using namespace title::d3d8;

// --- The library functions (bound by the port) ------------------------------------------------

namespace {

// The library's own bodies. Only Lock2DSurface keeps one the port runs (after the framework's
// work): it fills the locked rectangle (pitch, bits) from the surface's header and pops its six
// arguments. The others trap: the port must bind them.
void LibraryBody(X86Context& ctx, uint8_t* base, const char* name) {
  if (std::strcmp(name, "Lock2DSurface") != 0) {
    static std::string why;
    why = std::string("the Direct3D library function ") + name + " is not bound";
    x86_trap(ctx, base, why.c_str());
  }
  uint32_t surface = x86_load32(base, ctx.esp + 4), rect = x86_load32(base, ctx.esp + 16);
  uint32_t size = x86_load32(base, surface + 16), data = x86_load32(base, surface + 4);
  x86_store32(base, rect, ((size >> 24) + 1) * 64);
  x86_store32(base, rect + 4, data <= 0x04FFFFFF ? data | 0x80000000u : data);
  ctx.eax = 0;
  ctx.esp += 4 + 24;
}

}  // namespace

#define TITLE_D3D8_DEFAULT(name, address) \
  X86_FUNCTION(address) { LibraryBody(ctx, base, #name); }
TITLE_D3D8_LIBRARY(TITLE_D3D8_DEFAULT)
#undef TITLE_D3D8_DEFAULT

namespace {

#define TITLE_D3D8_POINTER(name, address) sub_##address,
constexpr X86Function kLib[] = {TITLE_D3D8_LIBRARY(TITLE_D3D8_POINTER)};
#undef TITLE_D3D8_POINTER

constexpr uint32_t kReturnAddress = 0x00020FF0;

}  // namespace

uint32_t title::d3d8::CallLib(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args,
                              uint32_t ret) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, ret);
  kLib[f](ctx, base);
  return ctx.eax;
}

namespace {

uint32_t CallLib(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args) {
  return d3d8::CallLib(ctx, base, f, args, kReturnAddress);
}
// A library function taking its first two arguments in ECX and EDX.
uint32_t LibRegs(X86Context& ctx, uint8_t* base, Lib f, uint32_t ecx, uint32_t edx, std::initializer_list<uint32_t> args = {}) {
  ctx.ecx = ecx;
  ctx.edx = edx;
  return CallLib(ctx, base, f, args);
}

uint32_t Kernel(X86Context& ctx, uint8_t* base, ImportId which, std::initializer_list<uint32_t> args) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, kReturnAddress);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(which)));
  return ctx.eax;
}

void PutMatrix(uint8_t* base, uint32_t at, std::initializer_list<float> m) {
  for (float f : m) x86_store32(base, at, F(f)), at += 4;
}

// DbgPrint("title: <label> <value>") with the label kept in the title's text area.
void Line(X86Context& ctx, uint8_t* base, const char* label, uint32_t value, bool hex = false) {
  static uint32_t next = kLabels;
  std::string format = std::string("title: ") + label + (hex ? " %08X\n" : " %u\n");
  uint32_t at = next;
  if (at + format.size() + 1 > kLabels + 0x200) at = kLabels;
  std::memcpy(base + at, format.c_str(), format.size() + 1);
  next = at + ((uint32_t(format.size()) + 4) & ~3u);
  x86_push(ctx, base, value);
  x86_push(ctx, base, at);
  x86_push(ctx, base, kReturnAddress);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(i_DbgPrint)));
  ctx.esp += 8;
}

// The library's inline push: commands written at the device's write position, more space asked
// for when they would pass its limit.
void Push(X86Context& ctx, uint8_t* base, std::initializer_list<uint32_t> words) {
  uint32_t put = x86_load32(base, kDevice), limit = x86_load32(base, kDevice + 4);
  if (put + 4 * words.size() > limit) put = CallLib(ctx, base, kMakeSpace, {});
  for (uint32_t w : words) x86_store32(base, put, w), put += 4;
  x86_store32(base, kDevice, put);
}

constexpr uint32_t Methods(uint32_t method, uint32_t count) { return count << 18 | method; }
constexpr uint32_t MethodsSame(uint32_t method, uint32_t count) { return 0x40000000 | count << 18 | method; }

// Console enumerations used here.
constexpr uint32_t kTriangleList = 5, kTriangleStrip = 6, kTriangleFan = 7, kQuadList = 8, kLineList = 2;
constexpr uint32_t kRsZFunc = 57, kRsAlphaBlendEnable = 59, kRsAlphaRef = 61, kRsSrcBlend = 62, kRsDestBlend = 63, kRsZWriteEnable = 64,
                   kRsFogEnable = 92, kRsLighting = 102, kRsZEnable = 143, kRsCullMode = 147;
constexpr uint32_t kTssAddressU = 0, kTssMinFilter = 4, kTssColorOp = 12;
constexpr uint32_t kTsView = 0, kTsProjection = 1, kTsTexture0 = 2, kTsWorld = 6;
constexpr uint32_t kFvfXyzrhwDiffuse = 0x004 | 0x040;
constexpr uint32_t kClearAll = 0xF3;  // target, depth and stencil

void SetUpData(uint8_t* base) {
  // Present parameters: 640x480 A8R8G8B8, one back buffer, a D24S8 depth buffer.
  Put(base, kPresent, {640, 480, 0x06, 1, 0, 1, 0, 0, 1, 0x2A, 0, 60, 1, 0, 0, 0, 0});
  // Eight vertices: position and colour (16 bytes).
  for (uint32_t i = 0; i < 8; ++i)
    Put(base, kVertices + 16 * i, {F(float(i)), F(float(i % 2)), F(0.5f), 0xFF000000u | (i * 0x112233)});
  Put(base, kIndices, {0x00010000, 0x00030002});
  // Resource headers: a vertex buffer, an index buffer, an 8x8 A8R8G8B8 texture.
  Put(base, kVertexBuffer, {0x00000001, kVertices, 0});
  Put(base, kIndexBufferHeader, {0x00010001, kIndices, 0});
  Put(base, kTexture, {0x00040001, kTexels, 0, 2u << 4 | 0x06u << 8 | 1u << 16 | 3u << 20 | 3u << 24, 0});
  // A declaration (stream 0: float3 position, colour) and a two-instruction program.
  Put(base, kDeclaration, {0x20000000, 0x40000000 | 0x32u << 16 | 0, 0x40000000 | 0x40u << 16 | 3, 0xFFFFFFFF});
  Put(base, kFunction, {2u << 16 | 0x2078, 0x00000000, 0x0020001B, 0x0836106C, 0x2070F800, 0x00000000, 0x0020061B,
                        0x0836106C, 0x2070F849});
  // A pixel shader: one combiner stage, stage 0 textured, constant 0 for every C0, 1 for C1.
  std::memset(base + kPixelDef, 0, 0xF0);
  Put(base, kPixelDef + 4 * 34, {0x04200000});           // rgb inputs of stage 0
  Put(base, kPixelDef + 4 * 45, {0x00000C00});           // rgb outputs of stage 0
  Put(base, kPixelDef + 4 * 53, {0x00000001});           // combiner count
  Put(base, kPixelDef + 4 * 54, {0x00000001});           // texture modes: stage 0 2D
  Put(base, kPixelDef + 4 * 57, {0x00000000, 0x11111111, 0x00000010});  // C0, C1, final mappings
  Put(base, kPixelConstants, {F(1), F(0), F(0), F(1)});  // red
  Put(base, kConstants, {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12), F(13), F(14), F(15),
                         F(16)});
  // World: scale 2; view: 5 ahead; a projection; texture 0: scale 0.5.
  PutMatrix(base, kMatrices, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  PutMatrix(base, kMatrices + 64, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});
  PutMatrix(base, kMatrices + 128, {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0101f, 1, 0, 0, -0.10101f, 0});
  PutMatrix(base, kMatrices + 192, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Four pre-transformed vertices of 20 bytes (x, y, z, rhw, colour).
  for (uint32_t i = 0; i < 4; ++i)
    Put(base, kUpVertices + 20 * i,
        {F(i & 1 ? 600.0f : 40.0f), F(i & 2 ? 440.0f : 40.0f), F(0.5f), F(1), 0xFF00FF00});
  Put(base, kViewport + 0x100, {0, 0, 640, 480, F(0), F(1)});
  Put(base, kScissor, {10, 20, 630, 460});
  for (uint32_t i = 0; i < 768; ++i) base[kRamp + i] = uint8_t(255 - i % 256);
}

void Graphics(X86Context& ctx, uint8_t* base) {
  SetUpData(base);
  CallLib(ctx, base, kCreateDevice, {0, 1, 0, 0x40, kPresent, kDeviceOut});
  Line(ctx, base, "device", x86_load32(base, kDeviceOut), true);
  Line(ctx, base, "default state runs", x86_load32(base, kInits));
  x86_store32(base, kVBlankCallback, kVBlank);

  // Render states: through the library, and a deferred one the way its inline code sets it.
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsAlphaBlendEnable, 1});
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsSrcBlend, 0x302});
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsDestBlend, 0x303});
  x86_store32(base, kRenderStates + 4 * kRsFogEnable, 1);
  // Texture-stage states, one of stage 1 written into the library's array directly.
  CallLib(ctx, base, kSetTextureStageState, {0, kTssColorOp, 4});
  CallLib(ctx, base, kSetTextureStageState, {0, kTssMinFilter, 2});
  CallLib(ctx, base, kSetTexCoordIndex, {0, 0});
  CallLib(ctx, base, kSetBorderColor, {0, 0xFF00FF00});
  x86_store32(base, kStageStates + 128 * 1 + 4 * kTssAddressU, 3);
  // Transforms; texture 0's written into the device's array directly.
  CallLib(ctx, base, kSetTransform, {kTsWorld, kMatrices});
  CallLib(ctx, base, kSetTransform, {kTsView, kMatrices + 64});
  CallLib(ctx, base, kSetTransform, {kTsProjection, kMatrices + 128});
  std::memcpy(base + kTransforms + 64 * kTsTexture0, base + kMatrices + 192, 64);
  CallLib(ctx, base, kSetViewport, {kViewport + 0x100});
  CallLib(ctx, base, kSetScissors, {1, 0, kScissor});

  // A vertex program, loaded and selected; four constants from console register 5.
  CallLib(ctx, base, kCreateVertexShader, {kDeclaration, kFunction, kShaderOut, 0});
  uint32_t program = x86_load32(base, kShaderOut);
  Line(ctx, base, "vertex shader", program, true);
  CallLib(ctx, base, kLoadVertexShader, {program, 0});
  CallLib(ctx, base, kSelectVertexShader, {program, 0});
  LibRegs(ctx, base, kSetVertexConstant4, 96 + 5, kConstants);
  // A pixel shader and its constant 0.
  CallLib(ctx, base, kCreatePixelShader, {kPixelDef, kPixelOut});
  CallLib(ctx, base, kSetPixelShader, {x86_load32(base, kPixelOut)});
  CallLib(ctx, base, kSetPixelShaderConstant, {0, kPixelConstants, 1});
  // A texture, and the vertex and index buffers.
  CallLib(ctx, base, kSetTexture, {0, kTexture});
  CallLib(ctx, base, kSetStreamSource, {0, kVertexBuffer, 16});
  CallLib(ctx, base, kSetIndices, {kIndexBufferHeader, 0});

  // Draw 1: a triangle from the vertex buffer; draw 2: an indexed strip.
  CallLib(ctx, base, kDrawVertices, {kTriangleList, 0, 3});
  CallLib(ctx, base, kDrawIndexedVertices, {kTriangleStrip, 4, kIndices});

  // Draw 3: a fan of pre-transformed vertices from user memory.
  CallLib(ctx, base, kSetVertexShader, {kFvfXyzrhwDiffuse});
  CallLib(ctx, base, kDrawVerticesUP, {kTriangleFan, 4, kUpVertices, 20});

  // Draw 4: a push block: blending off, then a quad of inline vertices.
  uint32_t block = CallLib(ctx, base, kBeginPush, {32});
  uint32_t at = block;
  auto push = [&](std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) x86_store32(base, at, w), at += 4;
  };
  push({Methods(0x0304, 1), 0, Methods(0x17FC, 1), kQuadList, MethodsSame(0x1818, 20)});
  for (uint32_t i = 0; i < 4; ++i)
    push({F(i & 1 ? 320.0f : 0.0f), F(i & 2 ? 240.0f : 0.0f), F(0.25f), F(1), 0xFF0000FF});
  push({Methods(0x17FC, 1), 0});
  CallLib(ctx, base, kEndPush, {at});

  // Draw 5: immediate mode: a line of two vertices set with the library's inline vertex data.
  CallLib(ctx, base, kBegin, {kLineList});
  Push(ctx, base, {Methods(0x1A00 + 16 * 3, 4), F(0), F(1), F(0), F(1)});
  Push(ctx, base, {Methods(0x1A00, 4), F(10), F(10), F(0.5f), F(1)});
  Push(ctx, base, {Methods(0x1A00, 4), F(100), F(10), F(0.5f), F(1)});
  CallLib(ctx, base, kEnd, {});

  // A depth-mask write the library pushes inline, and a register write; both reach the next draw.
  Push(ctx, base, {Methods(0x035C, 1), 0});
  LibRegs(ctx, base, kWriteRegister, 0x0358, 0x01010101);

  // Draw 6 in a visibility test.
  CallLib(ctx, base, kSetVertexShader, {program});
  CallLib(ctx, base, kBeginVisibilityTest, {});
  CallLib(ctx, base, kDrawVertices, {kTriangleList, 3, 3});
  CallLib(ctx, base, kEndVisibilityTest, {7});
  CallLib(ctx, base, kGetVisibilityTestResult, {7, kResult, 0});
  Line(ctx, base, "visibility pixels", x86_load32(base, kResult));

  // A lock of the back buffer that does not wait, resource queries, fences, a gamma ramp.
  uint32_t back = CallLib(ctx, base, kGetBackBuffer, {0});
  CallLib(ctx, base, kLock2DSurface, {back, 0, 0, kLocked, 0, 0x20});
  Line(ctx, base, "lock pitch", x86_load32(base, kLocked));
  Line(ctx, base, "busy", CallLib(ctx, base, kIsBusy, {kVertexBuffer}));
  CallLib(ctx, base, kBlockOnResource, {kTexture});
  Line(ctx, base, "fence", CallLib(ctx, base, kSetFence, {0}));
  CallLib(ctx, base, kKickOffAndWaitForIdle, {});
  CallLib(ctx, base, kSetGammaRamp, {0, kRamp});
  // A ramp waiting for the next Swap (the library's inline code files it by the swap parity).
  std::memcpy(base + kGammaRamps, base + kRamp, 768);
  x86_store32(base, kGammaPending, 1);

  // 120 frames: clear, one draw, present.
  for (uint32_t f = 0; f < kFrames; ++f) {
    Put(base, kRects, {0, 0, 640, 480});
    CallLib(ctx, base, kClear, {f == 0 ? 1u : 0u, kRects, kClearAll, 0xFF000000u | f, F(1.0f), 0});
    CallLib(ctx, base, kSetRenderStateNotInline, {kRsAlphaRef, f});
    CallLib(ctx, base, kDrawVertices, {kTriangleList, 0, 3});
    CallLib(ctx, base, kSwap, {0});
  }
  CallLib(ctx, base, kSetTexture, {0, 0});
  CallLib(ctx, base, kSetStreamSource, {0, 0, 0});
  Line(ctx, base, "swaps", x86_load32(base, kSwapCount));
  Line(ctx, base, "texture references", x86_load32(base, kTexture) & 0xFFFF);
  Line(ctx, base, "resource calls", x86_load32(base, kAddRefs) * 1000 + x86_load32(base, kReleases));
  // A moment for the vertical blank: its callback runs with the swap count.
  int64_t wait = -100 * 10000ll;
  Put(base, kResult, {uint32_t(wait), uint32_t(uint64_t(wait) >> 32)});
  Kernel(ctx, base, i_KeDelayExecutionThread, {0, 0, kResult});
  Line(ctx, base, "vblank callbacks", x86_load32(base, kVBlanks) > 0);
  Line(ctx, base, "vblank callback swaps", x86_load32(base, kVBlankArg));
  CallLib(ctx, base, kDone, {});
  Line(ctx, base, "graphics done", 1);
  Kernel(ctx, base, i_HalReturnToFirmware, {0});
}

uint64_t Counter(X86Context& ctx, uint8_t* base) {
  Kernel(ctx, base, i_KeQueryPerformanceCounter, {});
  return uint64_t{ctx.edx} << 32 | ctx.eax;
}

void Bench(X86Context& ctx, uint8_t* base) {
  SetUpData(base);
  CallLib(ctx, base, kCreateDevice, {0, 1, 0, 0x40, kPresent, kDeviceOut});
  // 120 vertical blanks (two seconds at 60 Hz), timed from one blank to the 120th after it;
  // the counter is polled every millisecond.
  int64_t one_ms = -10000;
  Put(base, kResult, {uint32_t(one_ms), uint32_t(uint64_t(one_ms) >> 32)});
  auto next_blank = [&](uint32_t after) {
    while (x86_load32(base, kVBlankCount) == after) Kernel(ctx, base, i_KeDelayExecutionThread, {0, 0, kResult});
    return x86_load32(base, kVBlankCount);
  };
  uint32_t first = next_blank(x86_load32(base, kVBlankCount));
  uint64_t t0 = Counter(ctx, base);
  uint32_t last = first;
  while (last - first < 120) last = next_blank(last);
  uint64_t ticks = Counter(ctx, base) - t0;
  uint64_t millihertz = ticks ? uint64_t(last - first) * 733333333ull * 1000 / ticks : 0;
  Line(ctx, base, "bench vertical blank mHz", uint32_t(millihertz));
  // Draws with two state changes each.
  CallLib(ctx, base, kSetStreamSource, {0, kVertexBuffer, 16});
  CallLib(ctx, base, kSetVertexShader, {0x002 | 0x040});
  t0 = Counter(ctx, base);
  for (uint32_t i = 0; i < kBenchDraws; ++i) {
    CallLib(ctx, base, kSetRenderStateNotInline, {kRsAlphaRef, i & 255});
    CallLib(ctx, base, kSetTransform, {kTsWorld, kMatrices});
    CallLib(ctx, base, kDrawVertices, {kTriangleList, 0, 3});
    if (i % 1000 == 999) CallLib(ctx, base, kTrim, {});
  }
  uint64_t ns = (Counter(ctx, base) - t0) * 15 / 11 / kBenchDraws;
  Line(ctx, base, "bench draw ns", uint32_t(ns));
  Line(ctx, base, "graphics done", 2);
  Kernel(ctx, base, i_HalReturnToFirmware, {0});
}

}  // namespace

void sub_00020000(X86Context& ctx, uint8_t* base) {  // void __stdcall Graphics(uint32 bench)
  uint32_t bench = x86_load32(base, ctx.esp + 4);
  if (bench)
    Bench(ctx, base);
  else
    Graphics(ctx, base);
  ctx.eax = 0;
  ctx.esp += 8;
}

void sub_00020100(X86Context& ctx, uint8_t* base) {  // void __stdcall AddRef(resource): one more reference
  uint32_t r = x86_load32(base, ctx.esp + 4);
  uint32_t common = x86_load32(base, r);
  x86_store32(base, r, (common & 0xFFFF0000u) | ((common + 1) & 0xFFFF));
  x86_store32(base, kAddRefs, x86_load32(base, kAddRefs) + 1);
  ctx.esp += 8;
}

void sub_00020140(X86Context& ctx, uint8_t* base) {  // void __stdcall Release(resource): one reference less
  uint32_t r = x86_load32(base, ctx.esp + 4);
  uint32_t common = x86_load32(base, r);
  if (common & 0xFFFF) x86_store32(base, r, (common & 0xFFFF0000u) | ((common - 1) & 0xFFFF));
  x86_store32(base, kReleases, x86_load32(base, kReleases) + 1);
  ctx.esp += 8;
}

void sub_00020180(X86Context& ctx, uint8_t* base) {  // void InitDefaultState(void): the library's default states
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsZEnable, 1});
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsZFunc, 0x203});
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsCullMode, 0x900});
  CallLib(ctx, base, kSetRenderStateNotInline, {kRsZWriteEnable, 1});
  CallLib(ctx, base, kSetFillMode, {0x1B02});
  x86_store32(base, kRenderStates + 4 * kRsLighting, 0);
  x86_store32(base, kInits, x86_load32(base, kInits) + 1);
  ctx.esp += 4;
}

void sub_000201C0(X86Context& ctx, uint8_t* base) {  // void __stdcall VBlank(uint32 swaps): counts the blanks
  x86_store32(base, kVBlankArg, x86_load32(base, ctx.esp + 4));
  x86_store32(base, kVBlanks, x86_load32(base, kVBlanks) + 1);
  ctx.esp += 8;
}
