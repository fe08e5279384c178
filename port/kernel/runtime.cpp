// The runtime the recompiled code calls: indirect calls, the trap, calls from the host into guest
// code, x87 and string helpers, math routines, the time-stamp counter.
#include <windows.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/log.h"
#include "kernel/dispatch.h"
#include "kernel/internal.h"

using namespace kernel;

namespace {

void LogStack(const X86Context& ctx, uint8_t* base, uint32_t thread_id) {
  logx::Write(logx::Level::Error,
              "trap: guest thread %X: eax %08X ecx %08X edx %08X ebx %08X esp %08X ebp %08X esi %08X edi %08X, "
              "last indirect call %08X",
              thread_id, ctx.eax, ctx.ecx, ctx.edx, ctx.ebx, ctx.esp, ctx.ebp, ctx.esi, ctx.edi, ctx.last_target);
  // The words at the top of the stack.
  std::string words;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t at = ctx.esp + 4 * i;
    if (!mem::IsCommitted(at) || !mem::IsCommitted(at + 3)) break;
    char w[16];
    std::snprintf(w, sizeof w, " %08X", x86_load32(base, at));
    words += w;
  }
  logx::Write(logx::Level::Error, "trap: stack at %08X:%s", ctx.esp, words.empty() ? " (not readable)" : words.c_str());
  // The frame chain: each frame's saved EBP and return address.
  std::string chain;
  uint32_t frame = ctx.ebp;
  for (int depth = 0; depth < 32 && frame && mem::IsCommitted(frame) && mem::IsCommitted(frame + 7); ++depth) {
    uint32_t next = x86_load32(base, frame), ret = x86_load32(base, frame + 4);
    char w[16];
    std::snprintf(w, sizeof w, " %08X", ret);
    chain += w;
    if (next <= frame) break;
    frame = next;
  }
  logx::Write(logx::Level::Error, "trap: return addresses by frame:%s", chain.empty() ? " (none)" : chain.c_str());
  logx::Flush();
}

double St0(const X86Context& ctx) { return ctx.st[ctx.x87_top & 7]; }
void SetSt0(X86Context& ctx, double v) { ctx.st[ctx.x87_top & 7] = v; }

template <double (*F)(double)>
void Unary(X86Context& ctx) {
  SetSt0(ctx, F(St0(ctx)));
  ctx.esp += 4;
}

}  // namespace

void x86_indirect_call(X86Context& ctx, uint8_t* base, uint32_t target) {
  ctx.last_target = target;
  if (X86Function f = dispatch::Find(target)) {
    f(ctx, base);
    return;
  }
  uint32_t ret = mem::IsCommitted(ctx.esp) ? x86_load32(base, ctx.esp) : 0;
  logx::Write(logx::Level::Error, "indirect call to %08X has no recompiled function (return address %08X, esp %08X)",
              target, ret, ctx.esp);
  logx::Write(logx::Level::Error, "add 0x%X to [functions] in the image's config/*.toml and rebuild", target);
  x86_trap(ctx, base, "indirect call without a recompiled function");
}

void x86_trap(X86Context& ctx, uint8_t* base, const char* why) {
  logx::Write(logx::Level::Error, "trap: %s", why ? why : "guest trap");
  auto* t = static_cast<Thread*>(ctx.thread);
  LogStack(ctx, base, t ? t->id : 0);
  if (t) t->stack_logged = true;
  RaiseException(kTrapCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();  // not reached
}

namespace kernel {

uint32_t LogGuestStack() {
  Thread* t = Current();
  if (!t) return 0;
  if (!t->stack_logged) {
    t->stack_logged = true;
    LogStack(t->ctx, g_base, t->id);
  }
  return t->id;
}

uint32_t CallGuest(X86Context& ctx, uint32_t address, const uint32_t* args, uint64_t count) {
  const uint32_t saved[8] = {ctx.eax, ctx.ecx, ctx.edx, ctx.ebx, ctx.esp, ctx.ebp, ctx.esi, ctx.edi};
  for (uint64_t i = count; i-- > 0;) x86_push(ctx, g_base, args[i]);
  x86_push(ctx, g_base, kReturnMarker);
  x86_indirect_call(ctx, g_base, address);
  uint32_t result = ctx.eax;
  ctx.eax = saved[0];
  ctx.ecx = saved[1];
  ctx.edx = saved[2];
  ctx.ebx = saved[3];
  ctx.esp = saved[4];
  ctx.ebp = saved[5];
  ctx.esi = saved[6];
  ctx.edi = saved[7];
  return result;
}

std::string ReadCString(uint32_t address, uint64_t max) {
  std::string s;
  if (!address) return s;
  for (uint64_t i = 0; i < max; ++i) {
    uint64_t a = uint64_t{address} + i;
    if (a >= (1ull << 32)) break;
    if ((i == 0 || (a & 0xFFF) == 0) && !mem::IsCommitted(static_cast<uint32_t>(a))) break;
    char c = static_cast<char>(g_base[a]);
    if (!c) break;
    s += c;
  }
  return s;
}

}  // namespace kernel

// --- Time-stamp counter and CPUID -----------------------------------------------------------

void x86_rdtsc(X86Context& ctx) {
  // 733,333,333.3 Hz: 11 ticks every 15 ns.
  uint64_t ns = static_cast<uint64_t>(GuestNs());
  uint64_t ticks = ns / 15 * 11 + ns % 15 * 11 / 15;
  ctx.eax = static_cast<uint32_t>(ticks);
  ctx.edx = static_cast<uint32_t>(ticks >> 32);
}

void x86_cpuid(X86Context& ctx) {
  // The console's Pentium III (Coppermine), family 6 model 8.
  switch (ctx.eax) {
    case 0:
      ctx.eax = 2;
      ctx.ebx = 0x756E6547;  // "GenuineIntel"
      ctx.edx = 0x49656E69;
      ctx.ecx = 0x6C65746E;
      break;
    case 1:
      ctx.eax = 0x0000068A;
      ctx.ebx = 0;
      ctx.ecx = 0;
      ctx.edx = 0x0383F9FF;  // FPU, TSC, CX8, CMOV, MMX, FXSR, SSE
      break;
    case 2:
      ctx.eax = 0x03020101;
      ctx.ebx = 0;
      ctx.ecx = 0;
      ctx.edx = 0x0C040882;
      break;
    default:
      ctx.eax = ctx.ebx = ctx.ecx = ctx.edx = 0;
      break;
  }
}

// --- x87 --------------------------------------------------------------------------------------

namespace {

double RoundBy(uint16_t control, double v) {
  switch ((control >> 10) & 3) {
    case 0: return std::nearbyint(v);  // to nearest even (the host default mode)
    case 1: return std::floor(v);
    case 2: return std::ceil(v);
    default: return std::trunc(v);
  }
}

}  // namespace

int32_t x87_to_i32(X86Context& ctx, double value) {
  if (std::isnan(value)) return INT32_MIN;
  double r = RoundBy(ctx.x87_control, value);
  if (r < -2147483648.0 || r > 2147483647.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

double x87_round(X86Context& ctx, double value) { return RoundBy(ctx.x87_control, value); }

void x87_compare(X86Context& ctx, double a, double b) {
  uint16_t s = ctx.x87_status & ~0x4500;
  if (std::isnan(a) || std::isnan(b)) s |= 0x4500;
  else if (a < b) s |= 0x0100;
  else if (a == b) s |= 0x4000;
  ctx.x87_status = s;
}

void x87_sin(X86Context& ctx, uint8_t*) { Unary<std::sin>(ctx); }
void x87_cos(X86Context& ctx, uint8_t*) { Unary<std::cos>(ctx); }
void x87_tan(X86Context& ctx, uint8_t*) { Unary<std::tan>(ctx); }
void x87_asin(X86Context& ctx, uint8_t*) { Unary<std::asin>(ctx); }
void x87_acos(X86Context& ctx, uint8_t*) { Unary<std::acos>(ctx); }
void x87_atan(X86Context& ctx, uint8_t*) { Unary<std::atan>(ctx); }
// Below 0 the library gives the default NaN (sign set), the value the console's FSQRT gives too.
void x87_sqrt(X86Context& ctx, uint8_t*) { Unary<std::sqrt>(ctx); }
void x87_log(X86Context& ctx, uint8_t*) { Unary<std::log>(ctx); }
void x87_log10(X86Context& ctx, uint8_t*) { Unary<std::log10>(ctx); }

void x87_pow(X86Context& ctx, uint8_t* base) {
  double x, y;
  std::memcpy(&x, base + ctx.esp + 4, 8);
  std::memcpy(&y, base + ctx.esp + 12, 8);
  SetSt0(ctx, std::pow(x, y));
  ctx.esp += 4;
}

// --- String instructions --------------------------------------------------------------------

void x86_rep_movsb(X86Context& ctx, uint8_t* base) {
  uint32_t n = ctx.ecx;
  if (!ctx.df) {
    // Byte by byte when the ranges overlap forward (the instruction's own behaviour).
    if (ctx.edi > ctx.esi && ctx.edi - ctx.esi < n) {
      for (uint32_t i = 0; i < n; ++i) base[ctx.edi + i] = base[ctx.esi + i];
    } else {
      std::memmove(base + ctx.edi, base + ctx.esi, n);
    }
    ctx.esi += n;
    ctx.edi += n;
  } else {
    for (uint32_t i = 0; i < n; ++i) base[ctx.edi - i] = base[ctx.esi - i];
    ctx.esi -= n;
    ctx.edi -= n;
  }
  ctx.ecx = 0;
}

void x86_rep_movsd(X86Context& ctx, uint8_t* base) {
  uint32_t n = ctx.ecx;
  int32_t step = ctx.df ? -4 : 4;
  if (!ctx.df && !(ctx.edi > ctx.esi && ctx.edi - ctx.esi < 4ull * n)) {
    std::memmove(base + ctx.edi, base + ctx.esi, 4ull * n);
    ctx.esi += 4 * n;
    ctx.edi += 4 * n;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      x86_store32(base, ctx.edi, x86_load32(base, ctx.esi));
      ctx.esi += step;
      ctx.edi += step;
    }
  }
  ctx.ecx = 0;
}

void x86_rep_stosb(X86Context& ctx, uint8_t* base) {
  uint32_t n = ctx.ecx;
  if (!ctx.df) {
    std::memset(base + ctx.edi, static_cast<uint8_t>(ctx.eax), n);
    ctx.edi += n;
  } else {
    for (uint32_t i = 0; i < n; ++i) base[ctx.edi - i] = static_cast<uint8_t>(ctx.eax);
    ctx.edi -= n;
  }
  ctx.ecx = 0;
}

void x86_rep_stosd(X86Context& ctx, uint8_t* base) {
  uint32_t n = ctx.ecx;
  int32_t step = ctx.df ? -4 : 4;
  for (uint32_t i = 0; i < n; ++i) {
    x86_store32(base, ctx.edi, ctx.eax);
    ctx.edi += step;
  }
  ctx.ecx = 0;
}

namespace {
void SubFlags(X86Context& ctx, uint8_t a, uint8_t b) {
  uint8_t r = static_cast<uint8_t>(a - b);
  ctx.cf = a < b;
  ctx.zf = r == 0;
  ctx.sf = (r >> 7) & 1;
  ctx.of = (((a ^ b) & (a ^ r)) >> 7) & 1;
  ctx.af = ((a ^ b ^ r) >> 4) & 1;
  ctx.pf = !__builtin_parity(r);
}
}  // namespace

void x86_repe_cmpsb(X86Context& ctx, uint8_t* base) {
  int32_t step = ctx.df ? -1 : 1;
  while (ctx.ecx) {
    uint8_t a = base[ctx.esi], b = base[ctx.edi];
    SubFlags(ctx, a, b);
    ctx.esi += step;
    ctx.edi += step;
    --ctx.ecx;
    if (!ctx.zf) break;
  }
}

void x86_repne_scasb(X86Context& ctx, uint8_t* base) {
  int32_t step = ctx.df ? -1 : 1;
  while (ctx.ecx) {
    uint8_t b = base[ctx.edi];
    SubFlags(ctx, static_cast<uint8_t>(ctx.eax), b);
    ctx.edi += step;
    --ctx.ecx;
    if (ctx.zf) break;
  }
}
