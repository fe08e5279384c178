#pragma once
// How the synthetic title's guest functions call, as recompiled code does: arguments pushed last
// first, the return address pushed, the callee run (through the dispatch table for an indirect
// call). Stdcall callees pop their arguments; for cdecl ones the caller does.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kernel/recompiled.h"
#include "layout.h"

namespace title {

inline uint32_t CallAt(X86Context& ctx, uint8_t* base, uint32_t target, std::initializer_list<uint32_t> args,
                       bool cdecl = false, uint32_t ret = 0) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, ret ? ret : 0x00011FF0);
  x86_indirect_call(ctx, base, target);
  if (cdecl) ctx.esp += 4 * static_cast<uint32_t>(args.size());
  return ctx.eax;
}

// A direct call of a function of the image (`call <address>` to a known callee, which recompiled
// code makes without the dispatch table).
inline uint32_t CallDirect(X86Context& ctx, uint8_t* base, X86Function f, std::initializer_list<uint32_t> args,
                           uint32_t ret) {
  for (auto it = args.end(); it != args.begin();) x86_push(ctx, base, *--it);
  x86_push(ctx, base, ret);
  f(ctx, base);
  return ctx.eax;
}

// The bits of a float, and words stored one after another from `at`.
inline uint32_t F(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
inline void Put(uint8_t* base, uint32_t at, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) x86_store32(base, at, w), at += 4;
}

// A kernel import, `call [thunk]`.
inline uint32_t Import(X86Context& ctx, uint8_t* base, ImportId which, std::initializer_list<uint32_t> args,
                       bool cdecl = false) {
  return CallAt(ctx, base, x86_load32(base, Thunk(which)), args, cdecl);
}

// A fastcall import: the first two arguments in ECX and EDX.
inline uint32_t Fastcall(X86Context& ctx, uint8_t* base, ImportId which, uint32_t ecx, uint32_t edx = 0) {
  ctx.ecx = ecx;
  ctx.edx = edx;
  x86_push(ctx, base, 0x00011FF4);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(which)));
  return ctx.eax;
}

// KeQueryPerformanceCounter: guest time at 733,333,333 Hz.
inline uint64_t Counter(X86Context& ctx, uint8_t* base) {
  Import(ctx, base, i_KeQueryPerformanceCounter, {});
  return uint64_t{ctx.edx} << 32 | ctx.eax;
}

// Guest nanoseconds between two counter readings (15 ns every 11 ticks).
inline uint64_t Ns(uint64_t ticks) { return ticks * 15 / 11; }

}  // namespace title
