// The synthetic title's moving scene, written by hand in the form the recompiler generates: a
// 640x480 device with a D24S8 depth buffer, then frames of a green quad at depth 0.5 over a blue
// background, drawn from user memory under identity view and projection transforms and a world
// transform that moves it 0.01 each frame, back and forth across the middle, until
// D:\motion_stop exists.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "layout.h"
#include "title_calls.h"
#include "title_d3d8.h"
#include "title_motion.h"

using namespace title;
using namespace title::d3d8;

namespace {

constexpr uint32_t kReturnAddress = 0x0002EFF0;
constexpr uint32_t kRsZFunc = 57, kRsAlphaBlendEnable = 59, kRsZWriteEnable = 64, kRsColorWriteEnable = 67,
                   kRsLighting = 102,
                   kRsZEnable = 143, kRsCullMode = 147;
constexpr uint32_t kTsView = 0, kTsProjection = 1, kTsWorld = 6;
constexpr uint32_t kTriangleList = 5, kFvfXyz = 0x002, kFvfDiffuse = 0x040;
constexpr uint32_t kStatusSuccess = 0;

struct Scene {
  X86Context& ctx;
  uint8_t* base;
  uint32_t next = 0, end = 0;

  uint32_t Lib(d3d8::Lib f, std::initializer_list<uint32_t> args) {
    return CallLib(ctx, base, f, args, kReturnAddress);
  }
  uint32_t Alloc(uint32_t bytes) {
    uint32_t at = (next + 255) & ~255u;
    next = at + bytes;
    if (next > end) x86_trap(ctx, base, "the moving scene ran out of its memory");
    std::memset(base + at, 0, bytes);
    return at;
  }
  void Put(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) x86_store32(base, at, w), at += 4;
  }
  void RS(uint32_t n, uint32_t v) { Lib(kSetRenderStateNotInline, {n, v}); }
};

}  // namespace

void sub_0002E000(X86Context& ctx, uint8_t* base) {  // void Motion(void)
  Scene s{ctx, base};
  s.next = Import(ctx, base, i_MmAllocateContiguousMemory, {0x40000});
  if (!s.next) x86_trap(ctx, base, "no contiguous memory for the moving scene");
  s.end = s.next + 0x40000;
  uint32_t present = s.Alloc(0x60);
  s.Put(present, {640, 480, 0x06, 1, 0, 1, 0, 0, 1, 0x2A, 0, 60, 1, 0, 0, 0, 0});
  s.Lib(kCreateDevice, {0, 1, 0, 0x40, present, kDeviceOut});

  // The stop file's attributes: ANSI_STRING and OBJECT_ATTRIBUTES over the path.
  const char path[] = "\\??\\D:\\motion_stop";
  uint32_t text = s.Alloc(sizeof path), name = s.Alloc(8), attributes = s.Alloc(12), info = s.Alloc(64);
  std::memcpy(base + text, path, sizeof path);
  x86_store32(base, name, uint32_t(sizeof path - 1) | uint32_t(sizeof path) << 16);
  x86_store32(base, name + 4, text);
  s.Put(attributes, {0, name, 0x40});

  uint32_t identity = s.Alloc(64), world = s.Alloc(64);
  for (int i = 0; i < 4; ++i) x86_store32(base, identity + 20 * i, F(1.0f));
  s.Lib(kSetTransform, {kTsView, identity});
  s.Lib(kSetTransform, {kTsProjection, identity});
  s.RS(kRsZEnable, 1);
  s.RS(kRsZWriteEnable, 1);
  s.RS(kRsZFunc, 0x208);  // always
  s.RS(kRsAlphaBlendEnable, 0);
  s.RS(kRsCullMode, 0);
  s.RS(kRsLighting, 0);
  s.RS(kRsColorWriteEnable, 0x01010101);
  const uint32_t green = 0xFF20C040;
  const float quad[6][3] = {{-0.3f, 0.3f, 0.5f}, {0.3f, 0.3f, 0.5f}, {0.3f, -0.3f, 0.5f},
                            {-0.3f, 0.3f, 0.5f}, {0.3f, -0.3f, 0.5f}, {-0.3f, -0.3f, 0.5f}};
  uint32_t vertices = s.Alloc(6 * 16);
  for (int v = 0; v < 6; ++v) s.Put(vertices + 16 * v, {F(quad[v][0]), F(quad[v][1]), F(quad[v][2]), green});

  for (uint32_t f = 0; f < 6000; ++f) {
    // 0.01 a frame to the right, back from 0.2 to -0.2: the quad (0.6 wide) always covers the
    // middle of the screen, on both sides of it.
    const int32_t step = int32_t(f % 80);
    const float x = step < 40 ? -0.2f + 0.01f * float(step) : 0.2f - 0.01f * float(step - 40);
    std::memcpy(base + world, base + identity, 64);
    x86_store32(base, world + 48, F(x));
    s.Lib(kSetTransform, {kTsWorld, world});
    s.Lib(d3d8::kClear, {0, 0, 0xF3, 0xFF103060, F(1.0f), 0});
    s.Lib(kSetVertexShader, {kFvfXyz | kFvfDiffuse});
    s.Lib(kDrawVerticesUP, {kTriangleList, 6, vertices, 16});
    s.Lib(kSwap, {0});
    if (f % 8 == 0 && Import(ctx, base, i_NtQueryFullAttributesFile, {attributes, info}) == kStatusSuccess) break;
  }
  Import(ctx, base, i_HalReturnToFirmware, {0});
  ctx.eax = 0;
  ctx.esp += 4;
}
