// The test port's code for the title's kernel part: the x87 routines bound at the title's
// addresses, and host routines the title calls to look from outside (CallGuest with arguments,
// host time, a thread's CPU time, the game speed, a host event round trip for the benchmark).
#include <windows.h>

#include <cstring>

#include "app/app.h"
#include "kernel/kernel.h"
#include "title_kernel.h"

using namespace title::kernel;

// The C library's x87 routines of the title, bound to the framework's.
void sub_00024800(X86Context& ctx, uint8_t* base) { x87_sin(ctx, base); }
void sub_00024840(X86Context& ctx, uint8_t* base) { x87_cos(ctx, base); }
void sub_00024880(X86Context& ctx, uint8_t* base) { x87_tan(ctx, base); }
void sub_000248C0(X86Context& ctx, uint8_t* base) { x87_asin(ctx, base); }
void sub_00024900(X86Context& ctx, uint8_t* base) { x87_acos(ctx, base); }
void sub_00024940(X86Context& ctx, uint8_t* base) { x87_atan(ctx, base); }
void sub_00024980(X86Context& ctx, uint8_t* base) { x87_sqrt(ctx, base); }
void sub_000249C0(X86Context& ctx, uint8_t* base) { x87_log(ctx, base); }
void sub_00024A00(X86Context& ctx, uint8_t* base) { x87_log10(ctx, base); }
void sub_00024A40(X86Context& ctx, uint8_t* base) { x87_pow(ctx, base); }

namespace {

HANDLE g_noted[4];

uint64_t NowUs() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart / f.QuadPart * 1000000 + now.QuadPart % f.QuadPart * 1000000 / f.QuadPart);
}

}  // namespace

// uint32 CallArgs(void): calls Args through kernel::CallGuest with four arguments, as stdcall and
// as cdecl, and answers 1 when the eight registers came back as they were. The results go to
// the title's kSeen area.
void sub_00024C00(X86Context& ctx, uint8_t* base) {
  ctx.ebx = 0x0B0B0B0B;
  ctx.esi = 0x05050505;
  ctx.edi = 0x0D0D0D0D;
  ctx.ebp = ctx.esp + 0x40;
  const uint32_t before[8] = {ctx.eax, ctx.ecx, ctx.edx, ctx.ebx, ctx.esp, ctx.ebp, ctx.esi, ctx.edi};
  const uint32_t args[4] = {1, 2, 3, 4};
  uint32_t results[2] = {kernel::CallGuest(ctx, kArgs, args, 4), kernel::CallGuest(ctx, kArgsCdecl, args, 4)};
  const uint32_t after[8] = {ctx.eax, ctx.ecx, ctx.edx, ctx.ebx, ctx.esp, ctx.ebp, ctx.esi, ctx.edi};
  x86_store32(base, kSeen + 0x40, results[0]);
  x86_store32(base, kSeen + 0x44, results[1]);
  kernel::Return(ctx, 0, std::memcmp(before, after, sizeof before) == 0);
}

// void __stdcall NoteThread(slot): remembers the calling host thread.
void sub_00024C40(X86Context& ctx, uint8_t*) {
  uint32_t slot = kernel::Args(ctx)[0] & 3;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_noted[slot], 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  kernel::Return(ctx, 1, 0);
}

// uint32 __stdcall CpuUs(slot): the CPU time (kernel and user) of a noted thread, in us.
void sub_00024C80(X86Context& ctx, uint8_t*) {
  uint32_t slot = kernel::Args(ctx)[0] & 3;
  FILETIME created, ended, kernel_time, user_time;
  uint64_t us = 0;
  if (g_noted[slot] && GetThreadTimes(g_noted[slot], &created, &ended, &kernel_time, &user_time)) {
    auto v = [](FILETIME t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; };
    us = (v(kernel_time) + v(user_time)) / 10;
  }
  kernel::Return(ctx, 1, static_cast<uint32_t>(us));
}

// uint32 HostUs(void): host time in microseconds (it wraps after 71 minutes).
void sub_00024CC0(X86Context& ctx, uint8_t*) { kernel::Return(ctx, 0, static_cast<uint32_t>(NowUs())); }

// void __stdcall Speed(game speed, fast forward): as a game integration and the player set them.
void sub_00024D00(X86Context& ctx, uint8_t*) {
  kernel::Args a(ctx);
  app::SetGameSpeed(a[0]);
  app::SetFastForward(a[1] != 0);
  kernel::Return(ctx, 2, 0);
}

// uint32 __stdcall HostTrips(count): ns per round trip of two Win32 auto-reset events between
// two host threads (the baseline of the wake-up benchmark).
void sub_00024D40(X86Context& ctx, uint8_t*) {
  struct Pair {
    HANDLE ping, pong;
    uint32_t count;
  } pair{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr),
         kernel::Args(ctx)[0]};
  HANDLE partner = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* q = static_cast<Pair*>(p);
        for (uint32_t i = 0; i < q->count; ++i) {
          WaitForSingleObject(q->ping, INFINITE);
          SetEvent(q->pong);
        }
        return 0;
      },
      &pair, 0, nullptr);
  uint64_t start = NowUs();
  for (uint32_t i = 0; i < pair.count; ++i) {
    SetEvent(pair.ping);
    WaitForSingleObject(pair.pong, INFINITE);
  }
  uint64_t ns = (NowUs() - start) * 1000 / (pair.count ? pair.count : 1);
  WaitForSingleObject(partner, INFINITE);
  CloseHandle(partner);
  CloseHandle(pair.ping);
  CloseHandle(pair.pong);
  kernel::Return(ctx, 1, static_cast<uint32_t>(ns));
}
