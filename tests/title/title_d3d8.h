#pragma once
// The synthetic title's graphics: where its Direct3D data and its calls of the console's
// Direct3D library lie in guest memory. Shared by the title's guest functions (title_d3d8.cpp),
// the test port's bindings (title_d3d8_port.cpp) and the tests.
//
// The library functions are guest functions of the image at the addresses of kLib (the port binds
// each to the framework's routine). The title's own Direct3D data (the device block, state
// arrays, surfaces words...) lies in a fixed part of .data, as a game's library keeps it.
#include <cstdint>
#include <initializer_list>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title::d3d8 {

// --- Guest functions ---------------------------------------------------------------------------
inline constexpr uint32_t kMain = 0x00020000;         // void Graphics(uint32 bench): the graphics part
inline constexpr uint32_t kAddRef = 0x00020100;       // void __stdcall AddRef(resource)
inline constexpr uint32_t kRelease = 0x00020140;      // void __stdcall Release(resource)
inline constexpr uint32_t kInitDefault = 0x00020180;  // void InitDefaultState(void)
inline constexpr uint32_t kVBlank = 0x000201C0;       // void __stdcall VBlank(swap count)

// The library functions: name and guest address (0x40 apart from kLibBase, in this order).
#define TITLE_D3D8_LIBRARY(X) \
  X(CreateDevice, 00021000) \
  X(SetRenderStateNotInline, 00021040) \
  X(SetFillMode, 00021080) \
  X(SetTextureStageState, 000210C0) \
  X(SetTexCoordIndex, 00021100) \
  X(SetBorderColor, 00021140) \
  X(SetTransform, 00021180) \
  X(SetViewport, 000211C0) \
  X(CreateVertexShader, 00021200) \
  X(LoadVertexShader, 00021240) \
  X(SelectVertexShader, 00021280) \
  X(SetVertexShader, 000212C0) \
  X(SetVertexConstant4, 00021300) \
  X(CreatePixelShader, 00021340) \
  X(SetPixelShader, 00021380) \
  X(SetPixelShaderConstant, 000213C0) \
  X(SetStreamSource, 00021400) \
  X(SetIndices, 00021440) \
  X(DrawVertices, 00021480) \
  X(DrawIndexedVertices, 000214C0) \
  X(DrawVerticesUP, 00021500) \
  X(BeginPush, 00021540) \
  X(EndPush, 00021580) \
  X(Begin, 000215C0) \
  X(End, 00021600) \
  X(Clear, 00021640) \
  X(Swap, 00021680) \
  X(Lock2DSurface, 000216C0) \
  X(BeginVisibilityTest, 00021700) \
  X(EndVisibilityTest, 00021740) \
  X(GetVisibilityTestResult, 00021780) \
  X(IsBusy, 000217C0) \
  X(BlockOnResource, 00021800) \
  X(SetFence, 00021840) \
  X(KickOffAndWaitForIdle, 00021880) \
  X(SetTexture, 000218C0) \
  X(SetRenderTarget, 00021900) \
  X(GetBackBuffer, 00021940) \
  X(SetGammaRamp, 00021980) \
  X(MakeSpace, 000219C0) \
  X(WriteRegister, 00021A00) \
  X(SetScissors, 00021A40) \
  X(Done, 00021A80) \
  X(Trim, 00021AC0)
inline constexpr uint32_t kLibBase = 0x00021000;
#define TITLE_D3D8_ENUM(name, address) k##name,
enum Lib : uint32_t { TITLE_D3D8_LIBRARY(TITLE_D3D8_ENUM) kLibCount };
#undef TITLE_D3D8_ENUM
inline constexpr uint32_t Fn(Lib f) { return kLibBase + 0x40 * f; }

// A direct call of a library function (stdcall: it pops its arguments) that returns to `ret`,
// the calling part's own return address; EAX.
uint32_t CallLib(X86Context& ctx, uint8_t* base, Lib f, std::initializer_list<uint32_t> args, uint32_t ret);

// --- The title's Direct3D data (in .data) --------------------------------------------------------
inline constexpr uint32_t kArea = kData + 0x4000;
inline constexpr uint32_t kDevice = kArea;              // device block: put, limit, flags...
inline constexpr uint32_t kDeviceSize = 0x400;
inline constexpr uint32_t kDeviceFlags = kDevice + 8;
inline constexpr uint32_t kDevicePointer = kArea + 0x400;
inline constexpr uint32_t kIndexData = kArea + 0x410, kBaseVertex = kArea + 0x414, kIndexBuffer = kArea + 0x418,
                          kDirty = kArea + 0x41C;
inline constexpr uint32_t kDepthMax = kArea + 0x420, kDepthOnes0 = kArea + 0x428, kDepthOnes1 = kArea + 0x430;
inline constexpr uint32_t kColourSurface = kArea + 0x440, kDepthSurface = kArea + 0x444, kFrontSurface = kArea + 0x448,
                          kBackSurface = kArea + 0x44C, kDepthCopy = kArea + 0x450;
inline constexpr uint32_t kVBlankCallback = kArea + 0x460, kVBlankEvent = kArea + 0x470, kVideoFlags = kArea + 0x480,
                          kVBlankCount = kArea + 0x484, kSwapCount = kArea + 0x488, kGammaPending = kArea + 0x490;
inline constexpr uint32_t kViewport = kArea + 0x4A0;
inline constexpr uint32_t kStageTextures = kArea + 0x4C0, kStagePalettes = kArea + 0x4D0;
inline constexpr uint32_t kRenderStates = kArea + 0x500;   // 166 words
inline constexpr uint32_t kStageStates = kArea + 0xA00;    // 4 x 32 words
inline constexpr uint32_t kStreams = kArea + 0xC00;        // 16 x 12 bytes
inline constexpr uint32_t kTransforms = kArea + 0xD00;     // 10 x 64 bytes
inline constexpr uint32_t kGammaRamps = kArea + 0x1000;    // 2 x 768 bytes

// The title's own things.
inline constexpr uint32_t kPresent = kArea + 0x1600;       // present parameters
inline constexpr uint32_t kDeviceOut = kArea + 0x1660;
inline constexpr uint32_t kShaderOut = kArea + 0x1670, kPixelOut = kArea + 0x1674;
inline constexpr uint32_t kResult = kArea + 0x1680;        // visibility result
inline constexpr uint32_t kLocked = kArea + 0x16A0;        // the lock's pitch and bits
inline constexpr uint32_t kAddRefs = kArea + 0x16C0, kReleases = kArea + 0x16C4, kInits = kArea + 0x16C8,
                          kVBlanks = kArea + 0x16CC, kVBlankArg = kArea + 0x16D0;
inline constexpr uint32_t kMatrices = kArea + 0x1700;      // world, view, projection, texture 0
inline constexpr uint32_t kVertices = kArea + 0x1800;      // 8 vertices of 16 bytes: xyz, colour
inline constexpr uint32_t kIndices = kArea + 0x1A00;
inline constexpr uint32_t kVertexBuffer = kArea + 0x1A40, kIndexBufferHeader = kArea + 0x1A50,
                          kTexture = kArea + 0x1A60;
inline constexpr uint32_t kTexels = kArea + 0x1C00;        // 8 x 8 A8R8G8B8
inline constexpr uint32_t kDeclaration = kArea + 0x1D00, kFunction = kArea + 0x1D40, kPixelDef = kArea + 0x1E00;
inline constexpr uint32_t kConstants = kArea + 0x1F00, kPixelConstants = kArea + 0x1F40;
inline constexpr uint32_t kUpVertices = kArea + 0x2000;    // 4 pre-transformed vertices of 20 bytes
inline constexpr uint32_t kRects = kArea + 0x2100, kScissor = kArea + 0x2120;
inline constexpr uint32_t kLabels = kArea + 0x2200;        // labels for the title's lines
inline constexpr uint32_t kRamp = kArea + 0x2400;          // a gamma ramp, 768 bytes
inline constexpr uint32_t kAreaEnd = kArea + 0x2800;
static_assert(Global(kGlobalCount) <= kArea, "the title's globals must end before its Direct3D data");
static_assert(kAreaEnd <= kTlsIndex, "the Direct3D data must fit in .data");

// Frames the title presents, and what its vertical-blank and draw benchmark runs.
inline constexpr uint32_t kFrames = 120;
inline constexpr uint32_t kBenchDraws = 100000;

}  // namespace title::d3d8

// The title's graphics functions for X86FuncMappings (the library functions are reached by direct
// calls, the rest through the dispatch table).
#define TITLE_D3D8_MAPPINGS                                                                      \
  {title::d3d8::kMain, sub_00020000}, {title::d3d8::kAddRef, sub_00020100},                      \
      {title::d3d8::kRelease, sub_00020140}, {title::d3d8::kInitDefault, sub_00020180},          \
      {title::d3d8::kVBlank, sub_000201C0},
void sub_00020000(X86Context& ctx, uint8_t* base);
void sub_00020100(X86Context& ctx, uint8_t* base);
void sub_00020140(X86Context& ctx, uint8_t* base);
void sub_00020180(X86Context& ctx, uint8_t* base);
void sub_000201C0(X86Context& ctx, uint8_t* base);
