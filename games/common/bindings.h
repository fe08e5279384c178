#pragma once
// The binding contract shared by the four ports, and the framework's routines in the forms the
// games' rows name. Each port's bindings are written by tools/bindings.py from its data file
// (games/<game>/bindings.txt): one host function sub_<address> per row, which
//   1. advances core::g_state_gen when it runs on a drawing thread (where its library does),
//   2. runs the routine with the guest context and the view of its stack arguments,
//   3. puts the result in EAX,
//   4. pops the return address and the arguments (ESP += 4 + 4 x arguments),
// or runs the game's own routine where the row says so (that routine pops).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "d3d8/d3d8.h"
#include "gpu/backend.h"
#include "input/xapi.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"

namespace games {

using u32 = uint32_t;
using kernel::Args;
using Routine = u32 (*)(X86Context&, const Args&);

// --- The table of a port's bindings ----------------------------------------------------------------

enum class Library : uint8_t { kD3d8, kMath, kDsound, kXapi, kXnet, kBink, kHooks };
enum BindingFlags : uint8_t {
  kCounts = 1,       // advances the state generation on a drawing thread
  kListed = 2,       // a sound row of the handled list
  kGameRoutine = 4,  // runs the game's own routine (always, or when the routine lets it)
  kLocks = 8,        // holds the device lock itself
};
struct Binding {
  u32 address;     // guest address, or a pseudo id (0xFFFF00xx, 0xFFFFFExx)
  Library library;
  int8_t args;     // stack argument words it pops; -1: the game's own routine pops them
  uint8_t flags;
  X86Function host;     // sub_<address>
  const char* routine;  // what it runs, as the data file names it
};
extern const Binding kBindings[];
extern const size_t kBindingCount;
// The guest code range of the executable the bindings were made for.
extern const u32 kCodeBase, kCodeEnd;

inline bool IsPseudo(u32 address) {
  return (address & 0xFFFFFF00u) == 0xFFFF0000u || (address & 0xFFFFFF00u) == 0xFFFFFE00u;
}

// --- The contract --------------------------------------------------------------------------------

inline void Enter() {
  if (core::t_draw_thread) ++core::g_state_gen;
}

template <Routine R, u32 N, bool Counts>
void Bound(X86Context& ctx) {
  if constexpr (Counts) Enter();
  const u32 result = R(ctx, Args(ctx));
  kernel::Return(ctx, N, result);
}

// A Direct3D row that takes the device lock itself (running the pushed commands first) for its
// whole body, in place of advancing the generation.
template <Routine R, u32 N>
void Locked(X86Context& ctx) {
  u32 result;
  {
    auto lock = d3d::Lock();
    result = R(ctx, Args(ctx));
  }
  kernel::Return(ctx, N, result);
}

inline u32 Zero(X86Context&, const Args&) { return 0; }

// Runs a routine that reads its arguments from the stack for a console function that takes them
// in registers: the words go below the guest's stack pointer, where the call's frame would lie,
// and the stack pointer stands below them while the routine runs.
inline u32 CallWith(X86Context& ctx, Routine r, std::initializer_list<u32> words) {
  const u32 esp = ctx.esp;
  const u32 at = esp - 4 - 4 * static_cast<u32>(words.size());
  u32 slot = at + 4;
  for (u32 w : words) x86_store32(kernel::g_base, slot, w), slot += 4;
  ctx.esp = at;
  const u32 result = r(ctx, Args(at));
  ctx.esp = esp;
  return result;
}

// The game's own routine at a guest address, as its recompiled code defines it; in a build
// without that code, a default that raises the guest trap.
#define GAMES_GAME_ROUTINE(addr)                                                   \
  void x86_default_##addr(X86Context& ctx, uint8_t* base);                         \
  __attribute__((weak, section(".text$x86o_" #addr))) void x86_default_##addr(    \
      X86Context& ctx, uint8_t* base) {                                            \
    x86_trap(ctx, base, "guest function " #addr " is not in this image");         \
  }

namespace probe {
// The binding tests' stand-ins of the game's own routines report here (defined by the test).
void GameRan(u32 address, X86Context& ctx, uint8_t* base);
}  // namespace probe

// --- Direct3D routines without a console name ------------------------------------------------------

namespace d3d8 {

inline u32 Wait16(X86Context&, const Args&) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(16000000));
  return 0;
}
inline u32 GammaRamp(X86Context&, const Args& a) {  // (flags, ramp)
  d3d::SetGammaRamp(a[1]);
  return 0;
}
inline u32 RenderTarget(X86Context& ctx, const Args& a) {  // (colour, depth)
  d3d::SetRenderTarget(ctx, a[0], a[1]);
  return 0;
}
inline u32 BackBuffer(X86Context&, const Args& a) { return d3d::GetBackBuffer(a.I32(0)); }
inline u32 RenderTargetSurface(X86Context&, const Args&) { return d3d::GetRenderTarget(); }
inline u32 DepthSurface(X86Context&, const Args&) { return d3d::GetDepthStencilSurface(); }
inline u32 Clear(X86Context&, const Args& a) {  // (count, rects, flags, colour, z, stencil)
  d3d::Clear(a[0], a[1], a[2], a[3], a.F32(4), a[5]);
  return 0;
}
inline u32 RegisterWrite(X86Context& ctx, const Args&) {  // ECX method, EDX value
  d3d::WriteRegister(ctx.ecx, ctx.edx);
  return 0;
}
template <u32 N>
u32 RenderState(X86Context&, const Args& a) {
  d3d::SetRenderStateSimple(N, a[0]);
  return 0;
}
inline u32 StageTexture(X86Context& ctx, const Args& a) {  // (stage, texture)
  d3d::SetTexture(ctx, a[0], a[1]);
  return 0;
}
inline u32 VertexStream(X86Context& ctx, const Args& a) {  // (stream, buffer, stride)
  d3d::SetStreamSource(ctx, a[0], a[1], a[2]);
  return 0;
}
// Vertex constants: ECX the first constant, EDX the guest address of the data.
inline u32 Constants1(X86Context& ctx, const Args&) {
  d3d::SetVertexConstants(ctx.ecx, ctx.edx, 1);
  return 0;
}
inline u32 Constants4(X86Context& ctx, const Args&) {
  d3d::SetVertexConstants(ctx.ecx, ctx.edx, 4);
  return 0;
}
inline u32 ConstantsN(X86Context& ctx, const Args& a) {  // (32-bit words)
  d3d::SetVertexConstants(ctx.ecx, ctx.edx, a[0] / 4);
  return 0;
}
inline u32 DrawStreams(X86Context&, const Args& a) {  // (primitive, start, count)
  d3d::DrawVertices(a[0], a[1], a[2]);
  return 0;
}
inline u32 BlockOnFence(X86Context&, const Args& a) {
  d3d::BlockOnFence(a[0]);
  return 0;
}
inline u32 InsertFence(X86Context&, const Args&) { return d3d::InsertFence(); }

}  // namespace d3d8

// --- The controller library ------------------------------------------------------------------------

inline u32 GetState(X86Context&, const Args& a) { return xapi::GetState(a[0], a[1]); }  // (handle, record)

// XInputGetCapabilities (handle, record): a gamepad with every button, axis and motor; 6 (invalid
// handle) for a null handle or a record the game can't be given.
inline u32 PadCapabilities(X86Context&, const Args& a) {
  const u32 handle = a[0], record = a[1];
  if (!handle || !record || !guest::Committed(record, 26)) return 6;
  uint8_t* r = guest::MutableAt(record);
  r[0] = 1;
  std::memset(r + 1, 0, 3);
  std::memset(r + 4, 0xFF, 22);
  return 0;
}

}  // namespace games
