// The synthetic title's kernel part, written by hand in the form the recompiler generates (see
// title_kernel.h): each check prints "title: <what> <value>" for the tests to read, and the
// benchmark prints "bench: ..." lines.
#include "title_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "title_calls.h"

using namespace title;
using namespace title::kernel;

namespace {

constexpr uint32_t kStatusSuccess = 0, kStatusUserApc = 0xC0, kStatusAlerted = 0x101;
constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000, kMemRelease = 0x8000,
                   kMemTopDown = 0x100000;
constexpr uint32_t kReadOnly = 0x02, kReadWrite = 0x04;
constexpr uint32_t kWaitAll = 0, kWaitAny = 1;
constexpr uint32_t kUserMode = 1;

// DbgPrint(format, ...) with the format kept in the part's label area.
void Printf(X86Context& ctx, uint8_t* base, const char* format, std::initializer_list<uint32_t> args) {
  static uint32_t next = kLabels;
  uint32_t n = static_cast<uint32_t>(std::strlen(format)) + 1;
  if (next + n > kLabels + kLabelsSize) next = kLabels;
  uint32_t at = next;
  std::memcpy(base + at, format, n);
  next += (n + 3) & ~3u;
  std::vector<uint32_t> all = {at};
  all.insert(all.end(), args);
  for (size_t i = all.size(); i-- > 0;) x86_push(ctx, base, all[i]);
  x86_push(ctx, base, 0x00024FF0);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(i_DbgPrint)));
  ctx.esp += 4 * static_cast<uint32_t>(all.size());
}

void Line(X86Context& ctx, uint8_t* base, const char* what, uint32_t value) {
  std::string f = std::string("title: ") + what + " %d\n";
  Printf(ctx, base, f.c_str(), {value});
}
void HexLine(X86Context& ctx, uint8_t* base, const char* what, uint32_t value) {
  std::string f = std::string("title: ") + what + " %08X\n";
  Printf(ctx, base, f.c_str(), {value});
}

uint32_t Load(uint8_t* base, uint32_t at) { return x86_load32(base, at); }
void Store(uint8_t* base, uint32_t at, uint32_t v) { x86_store32(base, at, v); }

void SetTimeout(uint8_t* base, int64_t hundreds_of_ns) {
  uint64_t v = static_cast<uint64_t>(-hundreds_of_ns);
  std::memcpy(base + kTimeout, &v, 8);
}

void DelayMs(X86Context& ctx, uint8_t* base, int64_t ms) {
  SetTimeout(base, ms * 10000);
  Import(ctx, base, i_KeDelayExecutionThread, {kUserMode, 0, kTimeout});
}

// A wait with a time-out from a thread of its own: the time-out (the wait's last argument) lies
// on that thread's stack, not in the part's shared data.
uint32_t TimedWait(X86Context& ctx, uint8_t* base, ImportId which, std::initializer_list<uint32_t> args,
                   int64_t hundreds_of_ns) {
  ctx.esp -= 16;
  uint32_t at = ctx.esp;
  uint64_t v = static_cast<uint64_t>(-hundreds_of_ns);
  std::memcpy(base + at, &v, 8);
  std::vector<uint32_t> all(args);
  all.push_back(at);
  for (size_t i = all.size(); i-- > 0;) x86_push(ctx, base, all[i]);
  x86_push(ctx, base, 0x00024FF4);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(which)));
  ctx.esp += 16;
  return ctx.eax;
}

uint32_t HostUs(X86Context& ctx, uint8_t* base) { return CallAt(ctx, base, kHostUs, {}); }

uint32_t StartThread(X86Context& ctx, uint8_t* base, uint32_t handle_out, uint32_t routine, uint32_t argument) {
  return Import(ctx, base, i_PsCreateSystemThreadEx, {handle_out, 0, 0x10000, 0, 0, routine, argument, 0, 0, 0});
}

// Polls until the counter at `at` reaches `count` (at most about 5 s).
void AwaitCount(X86Context& ctx, uint8_t* base, uint32_t at, uint32_t count) {
  for (int i = 0; i < 5000 && Load(base, at) < count; ++i) DelayMs(ctx, base, 1);
}

// Waits for threads to end, 64 handles at a time; closes their handles.
void Join(X86Context& ctx, uint8_t* base, uint32_t handles, uint32_t count) {
  SetTimeout(base, 10'000 * 10000);
  for (uint32_t i = 0; i < count; i += 64) {
    uint32_t n = std::min<uint32_t>(64, count - i);
    Import(ctx, base, i_NtWaitForMultipleObjectsEx, {n, handles + 4 * i, kWaitAll, kUserMode, 0, kTimeout});
  }
  for (uint32_t i = 0; i < count; ++i) Import(ctx, base, i_NtClose, {Load(base, handles + 4 * i)});
}

// --- Virtual memory --------------------------------------------------------------------------------

uint32_t Query(X86Context& ctx, uint8_t* base, uint32_t address) {
  std::memset(base + kInfo, 0xEE, 28);
  return Import(ctx, base, i_NtQueryVirtualMemory, {address, kInfo});
}
// The record as "state protect size" in the part's lines.
void QueryLine(X86Context& ctx, uint8_t* base, const char* what, uint32_t address, uint32_t region) {
  Query(ctx, base, address);
  std::string f = std::string("title: ") + what + " state %X protect %X size %X base +%X allocation +%X\n";
  Printf(ctx, base, f.c_str(),
         {Load(base, kInfo + 16), Load(base, kInfo + 20), Load(base, kInfo + 12), Load(base, kInfo) - region,
          Load(base, kInfo + 4) - region});
}

uint32_t Allocate(X86Context& ctx, uint8_t* base, uint32_t address, uint32_t size, uint32_t type, uint32_t protect) {
  Store(base, kBaseIo, address);
  Store(base, kSizeIo, size);
  return Import(ctx, base, i_NtAllocateVirtualMemory, {kBaseIo, 0, kSizeIo, type, protect});
}
uint32_t Free(X86Context& ctx, uint8_t* base, uint32_t address, uint32_t size, uint32_t type) {
  Store(base, kBaseIo, address);
  Store(base, kSizeIo, size);
  return Import(ctx, base, i_NtFreeVirtualMemory, {kBaseIo, kSizeIo, type});
}

void VirtualMemory(X86Context& ctx, uint8_t* base) {
  // Reserve 1 MiB anywhere, commit three pages inside, make the middle one read-only.
  uint32_t status = Allocate(ctx, base, 0, 0x100000, kMemReserve, kReadWrite);
  uint32_t region = Load(base, kBaseIo);
  HexLine(ctx, base, "vm reserve status", status);
  HexLine(ctx, base, "vm reserve size", Load(base, kSizeIo));
  Line(ctx, base, "vm reserve aligned", region && (region & 0xFFFF) == 0);
  status = Allocate(ctx, base, region + 0x10000, 0x2800, kMemCommit, kReadWrite);
  HexLine(ctx, base, "vm commit status", status);
  Printf(ctx, base, "title: vm commit at +%X size %X\n", {Load(base, kBaseIo) - region, Load(base, kSizeIo)});
  Store(base, region + 0x12FFC, 0xC0FFEE);
  HexLine(ctx, base, "vm committed word", Load(base, region + 0x12FFC));
  QueryLine(ctx, base, "vm query committed", region + 0x10000, region);
  QueryLine(ctx, base, "vm query reserved", region, region);
  Store(base, kBaseIo, region + 0x11000);
  Store(base, kSizeIo, 0x1000);
  Store(base, kOld, 0);
  status = Import(ctx, base, i_NtProtectVirtualMemory, {kBaseIo, kSizeIo, kReadOnly, kOld});
  HexLine(ctx, base, "vm protect status", status);
  Printf(ctx, base, "title: vm protect old %X size %X\n", {Load(base, kOld), Load(base, kSizeIo)});
  QueryLine(ctx, base, "vm query read-only", region + 0x11000, region);
  QueryLine(ctx, base, "vm query before it", region + 0x10000, region);
  HexLine(ctx, base, "vm read-only word", Load(base, region + 0x11000));
  // Decommit, release, release again.
  HexLine(ctx, base, "vm decommit status", Free(ctx, base, region + 0x10000, 0x3000, kMemDecommit));
  QueryLine(ctx, base, "vm query decommitted", region + 0x10000, region);
  HexLine(ctx, base, "vm release status", Free(ctx, base, region, 0, kMemRelease));
  QueryLine(ctx, base, "vm query released", region, region);
  HexLine(ctx, base, "vm release again status", Free(ctx, base, region, 0, kMemRelease));
  // Reserved and committed at once from the top.
  status = Allocate(ctx, base, 0, 0x20000, kMemReserve | kMemCommit | kMemTopDown, kReadWrite);
  uint32_t top = Load(base, kBaseIo);
  HexLine(ctx, base, "vm top-down status", status);
  Line(ctx, base, "vm top-down above the first", top > region);
  Store(base, top + 0x1FFFC, 1);
  HexLine(ctx, base, "vm top-down release status", Free(ctx, base, top, 0, kMemRelease));
}

// --- Calls from the host with arguments ---------------------------------------------------------------

// What Args saw, for the port's routine to compare: ESP, the word at ESP and the four arguments.
void NoteArgs(X86Context& ctx, uint8_t* base, uint32_t at) {
  Store(base, at, ctx.esp);
  for (uint32_t i = 0; i < 5; ++i) Store(base, at + 4 + 4 * i, Load(base, ctx.esp + 4 * i));
  // A callee may use every register: the caller's must come back all the same.
  ctx.ebx = ctx.esi = ctx.edi = ctx.ebp = ctx.ecx = ctx.edx = 0xDEADBEEF;
  ctx.eax = Load(base, ctx.esp + 4) * 1000 + Load(base, ctx.esp + 8) * 100 + Load(base, ctx.esp + 12) * 10 +
            Load(base, ctx.esp + 16);
}

void CallsFromTheHost(X86Context& ctx, uint8_t* base) {
  uint32_t kept = CallAt(ctx, base, kCallArgs, {});
  for (uint32_t k = 0; k < 2; ++k) {
    uint32_t at = kSeen + 0x20 * k;
    const char* name = k ? "callguest cdecl" : "callguest stdcall";
    HexLine(ctx, base, (std::string(name) + " return marker").c_str(), Load(base, at + 4));
    uint32_t order = 0;
    for (uint32_t i = 0; i < 4; ++i) order = order << 8 | Load(base, at + 8 + 4 * i);
    HexLine(ctx, base, (std::string(name) + " arguments").c_str(), order);
    Line(ctx, base, (std::string(name) + " result").c_str(), Load(base, kSeen + 0x40 + 4 * k));
  }
  Line(ctx, base, "callguest registers kept", kept);
}

// --- x87 routines -----------------------------------------------------------------------------------

double Unary(X86Context& ctx, uint8_t* base, X87Routine r, double x) {
  ctx.x87_top = (ctx.x87_top - 1) & 7;
  ctx.st[ctx.x87_top] = x;
  uint32_t top = ctx.x87_top, esp = ctx.esp;
  CallAt(ctx, base, X87(r), {});
  double y = ctx.st[ctx.x87_top];
  if (ctx.x87_top != top || ctx.esp != esp) y = 12345;  // the stack or ESP moved
  ctx.x87_top = (ctx.x87_top + 1) & 7;
  return y;
}

int32_t Micro(double v) { return static_cast<int32_t>(std::lround(v * 1e6)); }

void X87Routines(X86Context& ctx, uint8_t* base) {
  struct {
    X87Routine r;
    double x;
    const char* name;
  } const unary[] = {
      {x87_sin_routine, 0.5, "sin(0.5)"},       {x87_cos_routine, 0.5, "cos(0.5)"},
      {x87_tan_routine, 0.5, "tan(0.5)"},       {x87_asin_routine, 0.5, "asin(0.5)"},
      {x87_acos_routine, 0.5, "acos(0.5)"},     {x87_atan_routine, 1.0, "atan(1)"},
      {x87_sqrt_routine, 2.0, "sqrt(2)"},       {x87_log_routine, 10.0, "log(10)"},
      {x87_log10_routine, 1000.0, "log10(1000)"},
  };
  for (const auto& u : unary)
    Line(ctx, base, (std::string("x87 ") + u.name + " x1e6").c_str(), static_cast<uint32_t>(Micro(Unary(ctx, base, u.r, u.x))));
  double root = Unary(ctx, base, x87_sqrt_routine, -1.0);
  uint64_t bits;
  std::memcpy(&bits, &root, 8);
  HexLine(ctx, base, "x87 sqrt(-1) high word", static_cast<uint32_t>(bits >> 32));
  // pow(x, y) with both doubles on the stack (cdecl).
  double xy[2] = {2.0, 10.0};
  uint32_t w[4];
  std::memcpy(w, xy, 16);
  ctx.x87_top = (ctx.x87_top - 1) & 7;
  uint32_t top = ctx.x87_top;
  CallAt(ctx, base, X87(x87_pow_routine), {w[0], w[1], w[2], w[3]}, true);
  Line(ctx, base, "x87 pow(2, 10) x1e6", ctx.x87_top == top ? static_cast<uint32_t>(Micro(ctx.st[ctx.x87_top])) : 0);
  ctx.x87_top = (ctx.x87_top + 1) & 7;
  // Conversions by the control word's rounding (nearest, down, up, toward zero), and compares.
  uint16_t control = ctx.x87_control;
  for (double v : {2.5, -2.5, 3.5, 3e9}) {
    uint32_t r[4];
    for (uint16_t mode = 0; mode < 4; ++mode) {
      ctx.x87_control = static_cast<uint16_t>((control & ~0x0C00) | mode << 10);
      r[mode] = static_cast<uint32_t>(x87_to_i32(ctx, v));
    }
    char f[64];
    std::snprintf(f, sizeof f, "title: x87 to_i32(%g) %%d %%d %%d %%d\n", v);
    Printf(ctx, base, f, {r[0], r[1], r[2], r[3]});
  }
  ctx.x87_control = control;
  const double nan = std::nan("");
  uint32_t flags[4];
  const double pairs[4][2] = {{1, 2}, {2, 1}, {1, 1}, {nan, 1}};
  ctx.x87_status = 0x0200;  // C1, which a compare keeps
  for (int i = 0; i < 4; ++i) {
    x87_compare(ctx, pairs[i][0], pairs[i][1]);
    flags[i] = ctx.x87_status;
  }
  Printf(ctx, base, "title: x87 compare less %04X greater %04X equal %04X unordered %04X\n",
         {flags[0], flags[1], flags[2], flags[3]});
}

// --- Waits on several objects, mutants -----------------------------------------------------------

uint32_t MutantState(X86Context& ctx, uint8_t* base, uint32_t handle, uint32_t* abandoned = nullptr) {
  Import(ctx, base, i_NtQueryMutant, {handle, kInfo});
  if (abandoned) *abandoned = base[kInfo + 5];
  return Load(base, kInfo);
}

void WaitAllWithMutants(X86Context& ctx, uint8_t* base) {
  uint32_t m1 = kMutants, m2 = kMutants + 4;
  Import(ctx, base, i_NtCreateMutant, {m1, 0, 0});
  Import(ctx, base, i_NtCreateMutant, {m2, 0, 0});
  Import(ctx, base, i_NtCreateEvent, {kGo, 0, 0, 0});
  Store(base, kList, Load(base, m1));
  Store(base, kList + 4, Load(base, m2));
  Store(base, kList + 8, Load(base, kGo));
  // This thread owns the first mutant; the holder waits for all three.
  Import(ctx, base, i_NtWaitForSingleObject, {Load(base, m1), 0, 0});
  StartThread(ctx, base, kHandle, kHolder, 0);
  DelayMs(ctx, base, 30);
  uint32_t early = MutantState(ctx, base, Load(base, m2));
  Import(ctx, base, i_NtSetEvent, {Load(base, kGo), 0});
  DelayMs(ctx, base, 30);
  uint32_t event_set = MutantState(ctx, base, Load(base, m2));
  Printf(ctx, base, "title: wait-all leaves the free mutant alone: before %d, with the event set %d\n", {early, event_set});
  Import(ctx, base, i_NtReleaseMutant, {Load(base, m1), 0});
  Join(ctx, base, kHandle, 1);
  HexLine(ctx, base, "wait-all holder status", Load(base, kHolderStatus));
  // The holder ended owning both: they are abandoned, and the next owner is told so once.
  uint32_t abandoned = 0;
  uint32_t state = MutantState(ctx, base, Load(base, m1), &abandoned);
  Printf(ctx, base, "title: mutant after its owner ended: state %d abandoned %d\n", {state, abandoned});
  SetTimeout(base, 0);
  uint32_t status = Import(ctx, base, i_NtWaitForMultipleObjectsEx, {2, kList, kWaitAll, kUserMode, 0, kTimeout});
  HexLine(ctx, base, "wait-all on abandoned mutants status", status);
  status = Import(ctx, base, i_NtWaitForMultipleObjectsEx, {2, kList, kWaitAll, kUserMode, 0, kTimeout});
  HexLine(ctx, base, "wait-all on owned mutants status", status);
  state = MutantState(ctx, base, Load(base, m1), &abandoned);
  Printf(ctx, base, "title: mutant owned twice: state %d abandoned %d\n", {state, abandoned});
  uint32_t r[3];
  for (uint32_t& s : r) s = Import(ctx, base, i_NtReleaseMutant, {Load(base, m1), 0});
  Printf(ctx, base, "title: mutant released three times: %08X %08X %08X\n", {r[0], r[1], r[2]});
  for (uint32_t h : {m1, m2, kGo}) Import(ctx, base, i_NtClose, {Load(base, h)});

  // The same with objects in guest memory: a wait for any takes the free mutant; a wait for all
  // takes nothing until the event is set too.
  uint32_t kmutant = kKMutants, kevent = kKEvent;
  Import(ctx, base, i_KeInitializeEvent, {kevent, 0, 0});
  Import(ctx, base, i_KeInitializeMutant, {kmutant, 0});
  Store(base, kList, kevent);
  Store(base, kList + 4, kmutant);
  SetTimeout(base, 0);
  uint32_t any = Import(ctx, base, i_KeWaitForMultipleObjects, {2, kList, kWaitAny, 0, 0, 0, kTimeout, 0});
  uint32_t prev = Import(ctx, base, i_KeReleaseMutant, {kmutant, 1, 0, 0});
  uint32_t none = Import(ctx, base, i_KeWaitForMultipleObjects, {2, kList, kWaitAll, 0, 0, 0, kTimeout, 0});
  uint32_t untouched = Load(base, kmutant + 4);
  Import(ctx, base, i_KeSetEvent, {kevent, 0, 0});
  uint32_t all = Import(ctx, base, i_KeWaitForMultipleObjects, {2, kList, kWaitAll, 0, 0, 0, kTimeout, 0});
  uint32_t taken = Load(base, kmutant + 4);
  Printf(ctx, base, "title: ke wait any %X release %d all-without-event %X mutant %d all %X mutant %d\n",
         {any, prev, none, untouched, all, taken});
  Import(ctx, base, i_KeReleaseMutant, {kmutant, 1, 0, 0});
}

// --- Pulses ----------------------------------------------------------------------------------------

// Waiters on an event, one pulse: how many were released.
uint32_t Pulse(X86Context& ctx, uint8_t* base, uint32_t type) {
  Import(ctx, base, i_NtCreateEvent, {kGo, 0, type, 0});
  Store(base, kReady, 0);
  Store(base, kPulsedCount, 0);
  for (uint32_t i = 0; i < 3; ++i) StartThread(ctx, base, kThreads + 4 * i, kPulsed, Load(base, kGo));
  AwaitCount(ctx, base, kReady, 3);
  DelayMs(ctx, base, 20);  // all three inside their waits
  Store(base, kOld, 0xFF);
  Import(ctx, base, i_NtPulseEvent, {Load(base, kGo), kOld});
  Join(ctx, base, kThreads, 3);
  Import(ctx, base, i_NtQueryEvent, {Load(base, kGo), kInfo});
  uint32_t state = Load(base, kInfo + 4);
  // A pulse with nobody waiting leaves nothing behind.
  Import(ctx, base, i_NtPulseEvent, {Load(base, kGo), 0});
  SetTimeout(base, 0);
  uint32_t later = Import(ctx, base, i_NtWaitForSingleObject, {Load(base, kGo), 0, kTimeout});
  std::string f = std::string("title: pulse of a ") + (type ? "synchronization" : "notification") +
                  " event: released %d of 3, previous %d, state after %d, a later wait %X\n";
  Printf(ctx, base, f.c_str(), {Load(base, kPulsedCount), Load(base, kOld), state, later});
  Import(ctx, base, i_NtClose, {Load(base, kGo)});
  return Load(base, kPulsedCount);
}

// --- Many threads parked on one event --------------------------------------------------------------

// Starts `count` threads parked on a new notification event and wakes them with one set; returns
// the counter reading of the set (each thread's wake-up is in kWakeTimes). Once all have woken
// (or 2 s have passed) they are let go and waited for, so no thread ends while others wake.
uint64_t WakeTogether(X86Context& ctx, uint8_t* base, uint32_t count) {
  Import(ctx, base, i_NtCreateEvent, {kGo, 0, 0, 0});
  Import(ctx, base, i_NtCreateEvent, {kRelease, 0, 0, 0});
  Store(base, kReady, 0);
  Store(base, kWoken, 0);
  for (uint32_t i = 0; i < count; ++i) StartThread(ctx, base, kThreads + 4 * i, kParked, i);
  AwaitCount(ctx, base, kReady, count);
  DelayMs(ctx, base, 5);  // all parked inside their waits
  uint64_t set = Counter(ctx, base);
  Import(ctx, base, i_NtSetEvent, {Load(base, kGo), 0});
  for (int i = 0; i < 2000 && Load(base, kWoken) < count; ++i) DelayMs(ctx, base, 1);
  Import(ctx, base, i_NtSetEvent, {Load(base, kRelease), 0});
  Join(ctx, base, kThreads, count);
  Import(ctx, base, i_NtClose, {Load(base, kGo)});
  Import(ctx, base, i_NtClose, {Load(base, kRelease)});
  return set;
}

void Checks(X86Context& ctx, uint8_t* base) {
  // Three threads sleep for ever: one not alertable, one until an APC, one until an alert.
  uint64_t forever = 0x8000000000000000ull;
  std::memcpy(base + kForever, &forever, 8);
  Store(base, kReady, 0);
  for (uint32_t slot = 0; slot < 3; ++slot) StartThread(ctx, base, kSleepers + 4 * slot, kSleeper, slot);
  AwaitCount(ctx, base, kReady, 3);
  uint32_t since = HostUs(ctx, base), cpu[3];
  for (uint32_t slot = 0; slot < 3; ++slot) cpu[slot] = CallAt(ctx, base, kCpuUs, {slot});

  VirtualMemory(ctx, base);
  CallsFromTheHost(ctx, base);
  X87Routines(ctx, base);
  WaitAllWithMutants(ctx, base);
  Pulse(ctx, base, 0);
  Pulse(ctx, base, 1);
  WakeTogether(ctx, base, kParkedThreads);
  Printf(ctx, base, "title: parked threads woken together %d of %d\n", {Load(base, kWoken), kParkedThreads});

  // The time-stamp counter's rate against host time.
  uint32_t h0 = HostUs(ctx, base);
  x86_rdtsc(ctx);
  uint64_t t0 = uint64_t{ctx.edx} << 32 | ctx.eax;
  DelayMs(ctx, base, 200);
  x86_rdtsc(ctx);
  uint64_t t1 = uint64_t{ctx.edx} << 32 | ctx.eax;
  uint32_t h1 = HostUs(ctx, base);
  Line(ctx, base, "rdtsc kHz", static_cast<uint32_t>((t1 - t0) * 1000 / std::max<uint32_t>(h1 - h0, 1)));

  // Timers due at the far ends of time (relative and absolute) do not fire.
  uint32_t fired[2];
  const uint64_t far[2] = {0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull};
  for (int i = 0; i < 2; ++i) {
    Import(ctx, base, i_KeInitializeTimerEx, {kKTimer, 0});
    Import(ctx, base, i_KeSetTimerEx, {kKTimer, static_cast<uint32_t>(far[i]), static_cast<uint32_t>(far[i] >> 32), 0, 0});
    DelayMs(ctx, base, 20);
    fired[i] = Load(base, kKTimer + 4);
    Import(ctx, base, i_KeCancelTimer, {kKTimer});
  }
  Printf(ctx, base, "title: timers due at the far ends fired %d %d\n", {fired[0], fired[1]});

  // Short timed waits end when they are due, not at the next whole millisecond.
  Import(ctx, base, i_NtCreateEvent, {kGo, 0, 0, 0});
  SetTimeout(base, 2500);  // 250 us
  uint64_t c0 = Counter(ctx, base);
  for (int i = 0; i < 20; ++i) Import(ctx, base, i_NtWaitForSingleObject, {Load(base, kGo), 0, kTimeout});
  uint64_t c1 = Counter(ctx, base);
  Line(ctx, base, "20 waits of 250 us took us", static_cast<uint32_t>(Ns(c1 - c0) / 1000));
  Import(ctx, base, i_NtClose, {Load(base, kGo)});

  // At the highest game speed and fast forward, the guest clock runs as fast as the frames.
  CallAt(ctx, base, kSpeed, {8, 1});
  h0 = HostUs(ctx, base);
  c0 = Counter(ctx, base);
  DelayMs(ctx, base, 640);
  c1 = Counter(ctx, base);
  h1 = HostUs(ctx, base);
  CallAt(ctx, base, kSpeed, {1, 0});
  Line(ctx, base, "guest clock speed x", static_cast<uint32_t>(Ns(c1 - c0) / 1000 / std::max<uint32_t>(h1 - h0, 1)));

  // The sleepers, 2 s after they went to sleep.
  uint32_t elapsed = HostUs(ctx, base) - since;
  if (elapsed < 2'000'000) DelayMs(ctx, base, (2'000'000 - elapsed + 999) / 1000);
  elapsed = HostUs(ctx, base) - since;
  uint32_t most = 0;
  for (uint32_t slot = 0; slot < 3; ++slot) most = std::max(most, CallAt(ctx, base, kCpuUs, {slot}) - cpu[slot]);
  Printf(ctx, base, "title: sleeping threads over %d ms used at most %d ms of CPU\n", {elapsed / 1000, most / 1000});
  // An APC ends the second one's sleep, an alert the third one's; the first sleeps on.
  Store(base, Global(g_apc_ran), 0);
  Import(ctx, base, i_NtQueueApcThread, {Load(base, kSleepers + 4), kApcRoutine, 0x5EE, 0, 0});
  Join(ctx, base, kSleepers + 4, 1);
  Import(ctx, base, i_KeAlertThread, {Load(base, kKthreads + 8), kUserMode});
  Join(ctx, base, kSleepers + 8, 1);
  Printf(ctx, base, "title: sleeping for ever returned %d, %d and %d times; apc %X (ran %X), alert %X\n",
         {Load(base, kReturns), Load(base, kReturns + 4), Load(base, kReturns + 8), Load(base, kStatus + 4),
          Load(base, Global(g_apc_ran)), Load(base, kStatus + 8)});
}

// --- The benchmark -------------------------------------------------------------------------------

void Bench(X86Context& ctx, uint8_t* base) {
  // Medians over the rounds: other programs' load on the machine makes single rounds stray.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (uint32_t count : kBenchCounts) {
    const uint32_t rounds = count >= 256 ? 15 : 41;
    std::vector<double> first, mean, last;
    for (uint32_t round = 0; round < rounds; ++round) {
      uint64_t set = WakeTogether(ctx, base, count);
      double lo = 1e18, hi = 0, sum = 0;
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t at;
        std::memcpy(&at, base + kWakeTimes + 8 * i, 8);
        double us = at > set ? static_cast<double>(Ns(at - set)) / 1000 : 0;
        lo = std::min(lo, us);
        hi = std::max(hi, us);
        sum += us;
      }
      first.push_back(lo);
      mean.push_back(sum / count);
      last.push_back(hi);
    }
    auto milli = [](double us) { return static_cast<uint32_t>(std::lround(us * 1000)); };
    uint32_t f = milli(median(first)), m = milli(median(mean)), l = milli(median(last));
    Printf(ctx, base,
           "bench: wake %d parked guest threads with one event (medians): first %d.%03d us, mean %d.%03d us, last %d.%03d us\n",
           {count, f / 1000, f % 1000, m / 1000, m % 1000, l / 1000, l % 1000});
  }
  uint32_t ns = CallAt(ctx, base, kHostTrips, {20000});
  Printf(ctx, base, "bench: Win32 event round trip between host threads %d.%03d us\n", {ns / 1000, ns % 1000});
}

}  // namespace

// --- The functions ---------------------------------------------------------------------------------
// The part's own functions are plain definitions, as the graphics part's are; the routines the
// port binds keep a default body (X86_FUNCTION) that traps.

void sub_00024000(X86Context& ctx, uint8_t* base) {  // void KernelPart(uint32 bench), cdecl
  if (x86_load32(base, ctx.esp + 4))
    Bench(ctx, base);
  else
    Checks(ctx, base);
  ctx.esp += 4;
}

void sub_00024100(X86Context& ctx, uint8_t* base) {  // void __stdcall Sleeper(uint32 slot): sleeps for ever, alertable from slot 1 on
  uint32_t slot = x86_load32(base, ctx.esp + 4);
  CallAt(ctx, base, kNoteThread, {slot});
  Store(base, kKthreads + 4 * slot, Load(base, ctx.fs_base + 0x28));
  Fastcall(ctx, base, i_InterlockedIncrement, kReady);
  for (;;) {
    uint32_t status = Import(ctx, base, i_KeDelayExecutionThread, {kUserMode, slot != 0, kForever});
    Fastcall(ctx, base, i_InterlockedIncrement, kReturns + 4 * slot);
    Store(base, kStatus + 4 * slot, status);
    if (status == kStatusUserApc || status == kStatusAlerted) break;
  }
  ctx.eax = 0;
  ctx.esp += 8;
}

void sub_00024200(X86Context& ctx, uint8_t* base) {  // void __stdcall Parked(uint32 index): see title_kernel.h
  uint32_t index = x86_load32(base, ctx.esp + 4);
  Fastcall(ctx, base, i_InterlockedIncrement, kReady);
  uint32_t status = Import(ctx, base, i_NtWaitForSingleObject, {Load(base, kGo), 0, 0});
  uint64_t now = Counter(ctx, base);
  std::memcpy(base + kWakeTimes + 8 * index, &now, 8);
  if (status == kStatusSuccess) Fastcall(ctx, base, i_InterlockedIncrement, kWoken);
  Import(ctx, base, i_NtWaitForSingleObject, {Load(base, kRelease), 0, 0});
  ctx.eax = 0;
  ctx.esp += 8;
}

void sub_00024300(X86Context& ctx, uint8_t* base) {  // uint32 __stdcall Args(a, b, c, d)
  NoteArgs(ctx, base, kSeen);
  ctx.esp += 4 + 16;
}

void sub_00024340(X86Context& ctx, uint8_t* base) {  // uint32 Args(a, b, c, d), cdecl: the caller pops
  NoteArgs(ctx, base, kSeen + 0x20);
  ctx.esp += 4;
}

void sub_00024400(X86Context& ctx, uint8_t* base) {  // void __stdcall Holder(uint32): waits for both mutants and the event, ends owning them
  uint32_t status = TimedWait(ctx, base, i_NtWaitForMultipleObjectsEx, {3, kList, kWaitAll, kUserMode, 0}, 5'000 * 10000);
  Store(base, kHolderStatus, status);
  ctx.eax = 0;
  ctx.esp += 8;
}

void sub_00024500(X86Context& ctx, uint8_t* base) {  // void __stdcall Pulsed(uint32 event): counts a release within 300 ms
  uint32_t event = x86_load32(base, ctx.esp + 4);
  Fastcall(ctx, base, i_InterlockedIncrement, kReady);
  uint32_t status = TimedWait(ctx, base, i_NtWaitForSingleObject, {event, 0}, 300 * 10000);
  if (status == kStatusSuccess) Fastcall(ctx, base, i_InterlockedIncrement, kPulsedCount);
  ctx.eax = 0;
  ctx.esp += 8;
}

// The x87 routines and the port's host routines: bound by the port.
#define TITLE_UNBOUND(addr) \
  X86_FUNCTION(addr) { x86_trap(ctx, base, "the port did not bind the routine at " #addr); }
TITLE_UNBOUND(00024800)
TITLE_UNBOUND(00024840)
TITLE_UNBOUND(00024880)
TITLE_UNBOUND(000248C0)
TITLE_UNBOUND(00024900)
TITLE_UNBOUND(00024940)
TITLE_UNBOUND(00024980)
TITLE_UNBOUND(000249C0)
TITLE_UNBOUND(00024A00)
TITLE_UNBOUND(00024A40)
TITLE_UNBOUND(00024C00)
TITLE_UNBOUND(00024C40)
TITLE_UNBOUND(00024C80)
TITLE_UNBOUND(00024CC0)
TITLE_UNBOUND(00024D00)
TITLE_UNBOUND(00024D40)
#undef TITLE_UNBOUND
