// The synthetic test title's guest functions, written by hand in the form the recompiler
// generates: each guest function is X86_FUNCTION(<address>) { ... } working on the context and
// guest memory only; calls push their return address on the guest stack; kernel imports are
// called through the import table with x86_indirect_call, as `call [thunk]` compiles.
//
// To add a guest function: define it below with X86_FUNCTION at a free .text address (declare
// the address in layout.h), list it in X86FuncMappings at the end of this file, and call it with
// Call(ctx, base, <address>, {...}) or directly as sub_<address>(ctx, base) after pushing the
// return address. Library routines that the framework emulates (graphics, sound, input) are
// guest functions too: give each an address, and the framework's binding overrides it.
#include <cstring>
#include <initializer_list>

#include "kernel/recompiled.h"
#include "layout.h"
#include "title_calls.h"
#include "title_audio.h"
#include "title_d3d8.h"
#include "title_kernel.h"
#include "title_input.h"
#include "title_present.h"
#include "title_scenes.h"
#include "title_motion.h"
#include "title_pictures.h"
#include "title_copies.h"

using namespace title;

// A mid-function hook the port defines (the recompiler's configuration names where it stands).
bool TITLE_AfterAnswer(X86Context& ctx, uint8_t* base);

namespace {

constexpr uint32_t kStatusSuccess = 0, kStatusTimeout = 0x102, kStatusUserApc = 0xC0, kStatusNoMoreFiles = 0x80000006;
constexpr uint32_t kFileOpen = 1, kFileOpenIf = 3, kFileOverwriteIf = 5;
constexpr uint32_t kDirectoryFile = 0x01, kNonDirectoryFile = 0x40, kSynchronousIo = 0x20;
constexpr uint32_t kRead = 0x80000000u | 0x00100000, kWrite = 0x40000000u | 0x00100000;

void Print(X86Context& ctx, uint8_t* base, StringId format, std::initializer_list<uint32_t> args) {
  uint32_t all[8] = {Str(format)};
  size_t n = 1;
  for (uint32_t a : args) all[n++] = a;
  // cdecl: pushed last first, popped by the caller.
  for (size_t i = n; i-- > 0;) x86_push(ctx, base, all[i]);
  x86_push(ctx, base, 0x00011FF8);
  x86_indirect_call(ctx, base, x86_load32(base, Thunk(i_DbgPrint)));
  ctx.esp += 4 * static_cast<uint32_t>(n);
}

void Value(X86Context& ctx, uint8_t* base, StringId what, uint32_t v) { Print(ctx, base, f_value, {Str(what), v}); }
void Hex(X86Context& ctx, uint8_t* base, StringId what, uint32_t v) { Print(ctx, base, f_hex, {Str(what), v}); }

// OBJECT_ATTRIBUTES for a string constant, in the globals.
uint32_t Attributes(X86Context& ctx, uint8_t* base, StringId path) {
  Import(ctx, base, i_RtlInitAnsiString, {Global(g_name), Str(path)});
  x86_store32(base, Global(g_attributes), 0);
  x86_store32(base, Global(g_attributes) + 4, Global(g_name));
  x86_store32(base, Global(g_attributes) + 8, 0x40);  // case-insensitive
  return Global(g_attributes);
}

uint32_t Open(X86Context& ctx, uint8_t* base, StringId path, uint32_t access, uint32_t disposition, uint32_t options,
              uint32_t* handle) {
  uint32_t out = Global(g_scratch);
  uint32_t status = Import(ctx, base, i_NtCreateFile,
                           {out, access, Attributes(ctx, base, path), Global(g_iosb), 0, 0x80, 3, disposition, options});
  *handle = x86_load32(base, out);
  return status;
}

uint64_t Timeout(X86Context& ctx, uint8_t* base, int64_t ms) {
  uint64_t v = static_cast<uint64_t>(-ms * 10000);
  std::memcpy(base + Global(g_timeout), &v, 8);
  return v;
}

bool Exists(X86Context& ctx, uint8_t* base, StringId path) {
  return Import(ctx, base, i_NtQueryFullAttributesFile, {Attributes(ctx, base, path), Global(g_info)}) == kStatusSuccess;
}

void Bench(X86Context& ctx, uint8_t* base);

}  // namespace

// --- The functions ---------------------------------------------------------------------------

X86_FUNCTION(00011A00) {  // int Answer(void): 1; the port's override makes it 42
  ctx.eax = 1;
  ctx.esp += 4;
}

X86_FUNCTION(00011B00) {  // the C library's x87 square root; the port binds the framework's routine
  x86_trap(ctx, base, "the square root routine was not bound");
}

X86_FUNCTION(00011C00) {  // void Nothing(void)
  ctx.esp += 4;
}

X86_FUNCTION(00011E00) {  // uint32 LazyValue(void): a word of the section loaded on request
  ctx.eax = x86_load32(base, kLazy + 8);
  ctx.esp += 4;
}

X86_FUNCTION(00011F00) {  // uint32 BenchCallGuest(count): the port's host routine times CallGuest
  ctx.eax = 0;
  ctx.esp += 8;
}

X86_FUNCTION(00011400) {  // void __stdcall Worker(uint32 count): counts in g_counter
  uint32_t count = x86_load32(base, ctx.esp + 4);
  for (uint32_t i = 0; i < count; ++i) Fastcall(ctx, base, i_InterlockedIncrement, Global(g_counter));
  ctx.eax = 0;
  ctx.esp += 8;
}

X86_FUNCTION(00011600) {  // void __stdcall Waiter(uint32 id_and_ms): waits out its time, then records its id
  uint32_t arg = x86_load32(base, ctx.esp + 4);
  uint32_t id = arg & 0xFF, ms = arg >> 8;
  uint64_t t = static_cast<uint64_t>(-static_cast<int64_t>(ms) * 10000);
  uint32_t at = ctx.esp - 64;  // a local on the thread's own stack
  std::memcpy(base + at, &t, 8);
  ctx.esp -= 64;
  Import(ctx, base, i_NtWaitForSingleObject, {x86_load32(base, Global(g_event)), 0, at});
  ctx.esp += 64;
  uint32_t slot = Fastcall(ctx, base, i_InterlockedIncrement, Global(g_order_next)) - 1;
  if (slot < 4) x86_store32(base, Global(g_order) + 4 * slot, id);
  ctx.eax = 0;
  ctx.esp += 8;
}

X86_FUNCTION(00011800) {  // void __stdcall Dpc(dpc, context, arg1, arg2)
  Fastcall(ctx, base, i_InterlockedIncrement, Global(g_dpc_count));
  ctx.esp += 4 + 16;
}

X86_FUNCTION(00011900) {  // void __stdcall TimerApc(context, low, high)
  x86_store32(base, Global(g_apc_ran), x86_load32(base, ctx.esp + 4));
  ctx.esp += 4 + 12;
}

X86_FUNCTION(00011D00) {  // void __stdcall Ponger(count): answers each ping with a pong
  uint32_t count = x86_load32(base, ctx.esp + 4);
  uint32_t ping = x86_load32(base, Global(g_event)), pong = x86_load32(base, Global(g_pong));
  for (uint32_t i = 0; i < count; ++i) {
    Import(ctx, base, i_NtWaitForSingleObject, {ping, 0, 0});
    Import(ctx, base, i_NtSetEvent, {pong, 0});
  }
  ctx.eax = 0;
  ctx.esp += 8;
}

X86_FUNCTION(00011000) {  // default.xbe's entry point
  ctx.ebp = 0;
  uint32_t image_name = x86_load32(base, Thunk(i_XeImageFileName));
  Print(ctx, base, f_start, {x86_load32(base, image_name + 4)});

  // TLS: FS:[0x28] is the current thread, its +0x28 the thread's TLS data.
  uint32_t thread = x86_load32(base, ctx.fs_base + 0x28);
  uint32_t tls = x86_load32(base, thread + 0x28);
  Hex(ctx, base, k_tls, tls ? x86_load32(base, tls) : 0);

  // An overridden function, a mid-function hook, an x87 routine bound by the port.
  x86_push(ctx, base, 0x00011010);
  sub_00011A00(ctx, base);
  Value(ctx, base, k_override, ctx.eax);
  ctx.ebx = 0;
  if (TITLE_AfterAnswer(ctx, base)) Hex(ctx, base, k_hook, ctx.ebx);
  ctx.x87_top = (ctx.x87_top - 1) & 7;
  ctx.st[ctx.x87_top] = 2.0;
  CallAt(ctx, base, kSqrt, {});
  Value(ctx, base, k_sqrt, static_cast<uint32_t>(ctx.st[ctx.x87_top] * 1000));
  ctx.x87_top = (ctx.x87_top + 1) & 7;

  // A section that is not preloaded: zero until loaded.
  uint32_t before = CallAt(ctx, base, kLazyValue, {});
  uint32_t headers = x86_load32(base, kBase + 0x120);
  Import(ctx, base, i_XeLoadSection, {headers + 3 * 0x38});
  Hex(ctx, base, k_lazy, before ? 0xBAD : CallAt(ctx, base, kLazyValue, {}));

  // The kernel's SHA-1 of "abc".
  std::memcpy(base + Global(g_buffer), "abc", 3);
  Import(ctx, base, i_XcSHAInit, {Global(g_sha)});
  Import(ctx, base, i_XcSHAUpdate, {Global(g_sha), Global(g_buffer), 3});
  Import(ctx, base, i_XcSHAFinal, {Global(g_sha), Global(g_buffer) + 16});
  Hex(ctx, base, k_sha, __builtin_bswap32(x86_load32(base, Global(g_buffer) + 16)));

  // An image address is its own physical address: the 0x80000000 view shows the same byte.
  uint32_t physical = Import(ctx, base, i_MmGetPhysicalAddress, {Global(g_scratch)});
  x86_store32(base, 0x80000000u | physical, 0x51DE51DE);
  Value(ctx, base, k_physical, x86_load32(base, Global(g_scratch)) == 0x51DE51DE);

  // Modes the tests choose with marker files in the game folder.
  if (Exists(ctx, base, k_mode_fault)) x86_store32(base, 0x70000000, 1);  // no memory there
  if (Exists(ctx, base, k_mode_trap)) CallAt(ctx, base, kUnknownTarget, {});
  if (Exists(ctx, base, k_mode_bench)) Bench(ctx, base);
  if (Exists(ctx, base, k_mode_d3d8)) CallAt(ctx, base, title::d3d8::kMain, {0});
  if (Exists(ctx, base, k_mode_d3d8_bench)) CallAt(ctx, base, title::d3d8::kMain, {1});
  if (Exists(ctx, base, k_mode_kernel)) {
    CallAt(ctx, base, title::kernel::kMain, {0}, true);
    Value(ctx, base, k_done, 3);
    Import(ctx, base, i_HalReturnToFirmware, {0});
  }
  if (Exists(ctx, base, k_mode_audio)) CallAt(ctx, base, title::audio::kMain, {title::audio::kModeScene});
  if (Exists(ctx, base, k_mode_audio_stream)) CallAt(ctx, base, title::audio::kMain, {title::audio::kModeStream});
  if (Exists(ctx, base, k_mode_audio_bench)) CallAt(ctx, base, title::audio::kMain, {title::audio::kModeBench});
  title::input::Run(ctx, base);  // the controller, socket and movie parts mode_input names
  if (Exists(ctx, base, k_mode_scenes)) CallAt(ctx, base, title::scenes::kMain, {0});
  if (Exists(ctx, base, k_mode_draw_bench)) CallAt(ctx, base, title::scenes::kMain, {1});
  if (Exists(ctx, base, k_mode_present)) CallAt(ctx, base, title::present::kMain, {0});
  if (Exists(ctx, base, k_mode_show)) CallAt(ctx, base, title::present::kMain, {1});
  if (Exists(ctx, base, k_mode_motion)) CallAt(ctx, base, title::motion::kMain, {});
  if (Exists(ctx, base, k_mode_pictures)) CallDirect(ctx, base, sub_00026000, {}, 0x00011018);  // the renderer pictures
  if (Exists(ctx, base, k_mode_copies)) CallAt(ctx, base, title::copies::kMain, {0});
  if (Exists(ctx, base, k_mode_packs)) CallAt(ctx, base, title::copies::kMain, {1});
  if (Exists(ctx, base, k_mode_pipelines_bench)) CallAt(ctx, base, title::copies::kMain, {2});

  // Threads: two workers count to 1000 each; the main thread waits for both.
  for (uint32_t i = 0; i < 2; ++i)
    Import(ctx, base, i_PsCreateSystemThreadEx,
           {Global(g_handles) + 4 * i, 0, 0x10000, 0, 0, kWorker, 1000, 0, 0, 0});
  Import(ctx, base, i_NtWaitForMultipleObjectsEx, {2, Global(g_handles), 0, 1, 0, 0});
  Value(ctx, base, k_threads, x86_load32(base, Global(g_counter)));
  Import(ctx, base, i_NtClose, {x86_load32(base, Global(g_handles))});
  Import(ctx, base, i_NtClose, {x86_load32(base, Global(g_handles) + 4)});

  // A wait that times out after 100 ms of guest time.
  Import(ctx, base, i_NtCreateEvent, {Global(g_event), 0, 0, 0});
  Timeout(ctx, base, 100);
  uint64_t t0 = Counter(ctx, base);
  uint32_t status = Import(ctx, base, i_NtWaitForSingleObject, {x86_load32(base, Global(g_event)), 0, Global(g_timeout)});
  uint64_t t1 = Counter(ctx, base);
  Print(ctx, base, f_status, {Str(k_timeout_status), status});
  Value(ctx, base, k_timeout, static_cast<uint32_t>(Ns(t1 - t0) / 1000));

  // Wake order: three waiters with 150, 50 and 100 ms wake in the order of their times.
  const uint32_t waits[3] = {150, 50, 100};
  for (uint32_t i = 0; i < 3; ++i)
    Import(ctx, base, i_PsCreateSystemThreadEx,
           {Global(g_handles) + 4 * i, 0, 0x10000, 0, 0, kWaiter, (i + 1) | waits[i] << 8, 0, 0, 0});
  Import(ctx, base, i_NtWaitForMultipleObjectsEx, {3, Global(g_handles), 0, 1, 0, 0});
  uint32_t order = 0;
  for (uint32_t i = 0; i < 3; ++i) order = order * 10 + x86_load32(base, Global(g_order) + 4 * i);
  Value(ctx, base, k_order, order);

  // A periodic kernel timer with a DPC: every 20 ms for 210 ms.
  Import(ctx, base, i_KeInitializeTimerEx, {Global(g_ktimer), 0});
  Import(ctx, base, i_KeInitializeDpc, {Global(g_kdpc), kDpcRoutine, 0});
  int64_t due = -20 * 10000;
  Import(ctx, base, i_KeSetTimerEx, {Global(g_ktimer), static_cast<uint32_t>(due), static_cast<uint32_t>(due >> 32), 20, Global(g_kdpc)});
  Timeout(ctx, base, 210);
  Import(ctx, base, i_KeDelayExecutionThread, {0, 0, Global(g_timeout)});
  Import(ctx, base, i_KeCancelTimer, {Global(g_ktimer)});
  Value(ctx, base, k_dpc, x86_load32(base, Global(g_dpc_count)));

  // A timer with an APC, delivered in an alertable wait.
  Import(ctx, base, i_NtCreateTimer, {Global(g_handles), 0, 0});
  Timeout(ctx, base, 30);
  Import(ctx, base, i_NtSetTimerEx, {x86_load32(base, Global(g_handles)), Global(g_timeout), kApcRoutine, 1, 0x5A, 0, 0, 0});
  Timeout(ctx, base, 2000);
  status = Import(ctx, base, i_NtWaitForSingleObjectEx, {x86_load32(base, Global(g_event)), 1, 1, Global(g_timeout)});
  Print(ctx, base, f_status, {Str(k_apc), status});
  Hex(ctx, base, k_apc, x86_load32(base, Global(g_apc_ran)));

  // A semaphore of two: released past its limit, taken twice, then empty.
  Import(ctx, base, i_NtCreateSemaphore, {Global(g_handles), 0, 0, 2});
  uint32_t sem = x86_load32(base, Global(g_handles));
  uint32_t s1 = Import(ctx, base, i_NtReleaseSemaphore, {sem, 2, 0});
  uint32_t s2 = Import(ctx, base, i_NtReleaseSemaphore, {sem, 1, 0});
  Timeout(ctx, base, 0);
  uint32_t w1 = Import(ctx, base, i_NtWaitForSingleObject, {sem, 0, Global(g_timeout)});
  uint32_t w2 = Import(ctx, base, i_NtWaitForSingleObject, {sem, 0, Global(g_timeout)});
  uint32_t w3 = Import(ctx, base, i_NtWaitForSingleObject, {sem, 0, Global(g_timeout)});
  Print(ctx, base, f_status, {Str(k_semaphore), s1});
  Print(ctx, base, f_status, {Str(k_semaphore), s2});
  Print(ctx, base, f_status, {Str(k_semaphore), w1 | w2 << 8 | w3 << 16});
  Import(ctx, base, i_NtClose, {sem});
  // A mutant created owned: released once, then not owned any more.
  Import(ctx, base, i_NtCreateMutant, {Global(g_handles), 0, 1});
  uint32_t mutant = x86_load32(base, Global(g_handles));
  Print(ctx, base, f_status, {Str(k_mutant), Import(ctx, base, i_NtReleaseMutant, {mutant, 0})});
  Print(ctx, base, f_status, {Str(k_mutant), Import(ctx, base, i_NtReleaseMutant, {mutant, 0})});
  Import(ctx, base, i_NtClose, {mutant});
  // A thread created suspended counts nothing until it is resumed.
  x86_store32(base, Global(g_counter), 0);
  Import(ctx, base, i_PsCreateSystemThreadEx, {Global(g_handles), 0, 0x10000, 0, 0, kWorker, 500, 1, 0, 0});
  Timeout(ctx, base, 50);
  Import(ctx, base, i_KeDelayExecutionThread, {0, 0, Global(g_timeout)});
  Value(ctx, base, k_suspended, x86_load32(base, Global(g_counter)));
  Import(ctx, base, i_NtResumeThread, {x86_load32(base, Global(g_handles)), 0});
  Import(ctx, base, i_NtWaitForSingleObject, {x86_load32(base, Global(g_handles)), 0, 0});
  Value(ctx, base, k_resumed, x86_load32(base, Global(g_counter)));
  Import(ctx, base, i_NtClose, {x86_load32(base, Global(g_handles))});
  // An APC queued to this thread runs in its next alertable delay.
  x86_store32(base, Global(g_apc_ran), 0);
  Import(ctx, base, i_NtQueueApcThread, {0xFFFFFFFE, kApcRoutine, 0x77, 0, 0});
  Timeout(ctx, base, 1000);
  status = Import(ctx, base, i_KeDelayExecutionThread, {1, 1, Global(g_timeout)});
  Print(ctx, base, f_status, {Str(k_user_apc), status});
  Hex(ctx, base, k_user_apc, x86_load32(base, Global(g_apc_ran)));

  // A file of the game on D:.
  uint32_t file = 0;
  status = Open(ctx, base, k_hello_path, kRead, kFileOpen, kNonDirectoryFile | kSynchronousIo, &file);
  if (status == kStatusSuccess) {
    std::memset(base + Global(g_buffer), 0, 0x100);
    Import(ctx, base, i_NtReadFile, {file, 0, 0, 0, Global(g_iosb), Global(g_buffer), 0xFF, 0});
    Print(ctx, base, f_text, {Str(k_read), Global(g_buffer)});
    Import(ctx, base, i_NtQueryInformationFile, {file, Global(g_iosb), Global(g_info), 24, 5});
    Value(ctx, base, k_size, x86_load32(base, Global(g_info) + 8));
    Import(ctx, base, i_NtClose, {file});
  } else {
    Print(ctx, base, f_status, {Str(k_read), status});
  }
  // A file the port's provider serves.
  status = Open(ctx, base, k_provided_path, kRead, kFileOpen, kNonDirectoryFile | kSynchronousIo, &file);
  if (status == kStatusSuccess) {
    std::memset(base + Global(g_buffer), 0, 0x100);
    Import(ctx, base, i_NtReadFile, {file, 0, 0, 0, Global(g_iosb), Global(g_buffer), 0xFF, 0});
    Print(ctx, base, f_text, {Str(k_provided), Global(g_buffer)});
    Import(ctx, base, i_NtClose, {file});
  } else {
    Print(ctx, base, f_status, {Str(k_provided), status});
  }
  // The folder's entries, one per call.
  status = Open(ctx, base, k_data_dir, kRead, kFileOpen, kDirectoryFile | kSynchronousIo, &file);
  if (status == kStatusSuccess) {
    Import(ctx, base, i_RtlInitAnsiString, {Global(g_scratch) + 0x40, Str(k_star)});
    for (int i = 0; i < 16; ++i) {
      std::memset(base + Global(g_buffer), 0, 0x200);
      status = Import(ctx, base, i_NtQueryDirectoryFile,
                      {file, 0, 0, 0, Global(g_iosb), Global(g_buffer), 0x1FF, 1, Global(g_scratch) + 0x40, i == 0});
      if (status != kStatusSuccess) break;
      Print(ctx, base, f_text, {Str(k_entry), Global(g_buffer) + 0x40});
    }
    Print(ctx, base, f_status, {Str(k_entry), status});
    Import(ctx, base, i_NtClose, {file});
  }
  if (Exists(ctx, base, k_default_xbe)) Value(ctx, base, k_xbe_size, x86_load32(base, Global(g_info) + 40));

  // A save on E:, written and read back.
  Open(ctx, base, k_save_dir1, kRead, kFileOpenIf, kDirectoryFile | kSynchronousIo, &file);
  Import(ctx, base, i_NtClose, {file});
  Open(ctx, base, k_save_dir2, kRead, kFileOpenIf, kDirectoryFile | kSynchronousIo, &file);
  Import(ctx, base, i_NtClose, {file});
  status = Open(ctx, base, k_save_file, kRead | kWrite, kFileOverwriteIf, kNonDirectoryFile | kSynchronousIo, &file);
  if (status == kStatusSuccess) {
    uint32_t n = static_cast<uint32_t>(kStrings[k_save_text].size());
    status = Import(ctx, base, i_NtWriteFile, {file, 0, 0, 0, Global(g_iosb), Str(k_save_text), n, 0});
    Import(ctx, base, i_NtClose, {file});
  }
  Print(ctx, base, f_status, {Str(k_saved), status});
  if (Open(ctx, base, k_save_file, kRead, kFileOpen, kNonDirectoryFile | kSynchronousIo, &file) == kStatusSuccess) {
    std::memset(base + Global(g_buffer), 0, 0x100);
    Import(ctx, base, i_NtReadFile, {file, 0, 0, 0, Global(g_iosb), Global(g_buffer), 0xFF, 0});
    Print(ctx, base, f_text, {Str(k_reread), Global(g_buffer)});
    Import(ctx, base, i_NtClose, {file});
  }

  // Hostile names stay inside their partition or are refused.
  status = Open(ctx, base, k_escape_path, kRead | kWrite, kFileOverwriteIf, kNonDirectoryFile | kSynchronousIo, &file);
  if (status == kStatusSuccess) Import(ctx, base, i_NtClose, {file});
  Print(ctx, base, f_status, {Str(k_escape), status});
  status = Open(ctx, base, k_device_name, kRead | kWrite, kFileOverwriteIf, kNonDirectoryFile | kSynchronousIo, &file);
  Print(ctx, base, f_status, {Str(k_device), status});
  status = Open(ctx, base, k_colon_name, kRead | kWrite, kFileOverwriteIf, kNonDirectoryFile | kSynchronousIo, &file);
  Print(ctx, base, f_status, {Str(k_colon), status});

  // Reboot into the second executable, handing it the launch data.
  uint32_t page = Import(ctx, base, i_MmAllocateContiguousMemory, {0x1000});
  std::memset(base + page, 0, 0x1000);
  x86_store32(base, page + 4, kTitleId);
  std::memcpy(base + page + 8, kStrings[k_second_path].data(), kStrings[k_second_path].size());
  std::memcpy(base + page + 1024, kStrings[k_launch_text].data(), kStrings[k_launch_text].size());
  x86_store32(base, x86_load32(base, Thunk(i_LaunchDataPage)), page);
  Import(ctx, base, i_HalReturnToFirmware, {2});
  Value(ctx, base, k_done, 0);  // not reached: the process has been handed over
  ctx.eax = 0;
  ctx.esp += 8;
}

X86_FUNCTION(00018000) {  // second.xbe's entry point
  uint32_t image_name = x86_load32(base, Thunk(i_XeImageFileName));
  Print(ctx, base, f_start, {x86_load32(base, image_name + 4)});
  uint32_t page = x86_load32(base, x86_load32(base, Thunk(i_LaunchDataPage)));
  if (page) {
    Print(ctx, base, f_text, {Str(k_relaunched), page + 1024});
    uint32_t file = 0;
    if (Open(ctx, base, k_relaunch_file, kRead | kWrite, kFileOverwriteIf, kNonDirectoryFile | kSynchronousIo, &file) ==
        kStatusSuccess) {
      uint32_t n = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(base + page + 1024)));
      Import(ctx, base, i_NtWriteFile, {file, 0, 0, 0, Global(g_iosb), page + 1024, n, 0});
      Import(ctx, base, i_NtClose, {file});
    }
  }
  Value(ctx, base, k_second, 1);
  Value(ctx, base, k_done, 1);
  ctx.eax = 0;
  ctx.esp += 8;
}

namespace {

void Bench(X86Context& ctx, uint8_t* base) {
  // Dispatch-table indirect calls.
  constexpr uint32_t kCalls = 2000000;
  uint64_t t0 = Counter(ctx, base);
  for (uint32_t i = 0; i < kCalls; ++i) {
    x86_push(ctx, base, 0x00011FFC);
    x86_indirect_call(ctx, base, kNothing);
  }
  uint64_t ns = Ns(Counter(ctx, base) - t0) * 1000 / kCalls;  // in thousandths of a ns
  Print(ctx, base, f_bench, {Str(k_indirect), static_cast<uint32_t>(ns / 1000), static_cast<uint32_t>(ns % 1000), Str(k_ns)});
  // CallGuest from a host routine: the routine answers the total in ns for the calls.
  uint32_t total = CallAt(ctx, base, kBenchCallGuest, {1000000});
  ns = uint64_t{total} * 1000 / 1000000;
  Print(ctx, base, f_bench, {Str(k_callguest), static_cast<uint32_t>(ns / 1000), static_cast<uint32_t>(ns % 1000), Str(k_ns)});
  // Wait/signal round trips between two guest threads.
  constexpr uint32_t kTrips = 20000;
  Import(ctx, base, i_NtCreateEvent, {Global(g_event), 0, 1, 0});
  Import(ctx, base, i_NtCreateEvent, {Global(g_pong), 0, 1, 0});
  Import(ctx, base, i_PsCreateSystemThreadEx, {Global(g_handles), 0, 0x10000, 0, 0, kPonger, kTrips, 0, 0, 0});
  uint32_t ping = x86_load32(base, Global(g_event)), pong = x86_load32(base, Global(g_pong));
  t0 = Counter(ctx, base);
  for (uint32_t i = 0; i < kTrips; ++i) {
    Import(ctx, base, i_NtSetEvent, {ping, 0});
    Import(ctx, base, i_NtWaitForSingleObject, {pong, 0, 0});
  }
  uint64_t us = Ns(Counter(ctx, base) - t0) / kTrips;  // ns per trip
  Print(ctx, base, f_bench, {Str(k_roundtrip), static_cast<uint32_t>(us / 1000), static_cast<uint32_t>(us % 1000), Str(k_us)});
  Import(ctx, base, i_NtWaitForSingleObject, {x86_load32(base, Global(g_handles)), 0, 0});
  CallAt(ctx, base, title::kernel::kMain, {1}, true);
  Value(ctx, base, k_done, 2);
  Import(ctx, base, i_HalReturnToFirmware, {0});
}

}  // namespace

extern "C" {
const X86FuncMapping X86FuncMappings[] = {
    {kMain, sub_00011000},
    {kWorker, sub_00011400},
    {kWaiter, sub_00011600},
    {kDpcRoutine, sub_00011800},
    {kApcRoutine, sub_00011900},
    {kAnswer, sub_00011A00},
    {kSqrt, sub_00011B00},
    {kNothing, sub_00011C00},
    {kPonger, sub_00011D00},
    {kLazyValue, sub_00011E00},
    {kBenchCallGuest, sub_00011F00},
    {kSecondMain, sub_00018000},
    TITLE_D3D8_MAPPINGS
    TITLE_KERNEL_MAPPINGS
    TITLE_AUDIO_MAPPINGS
    TITLE_SCENES_MAPPINGS
    TITLE_PRESENT_MAPPINGS
    TITLE_MOTION_MAPPINGS
    TITLE_COPIES_MAPPINGS
    {0, nullptr},
};
const uint32_t X86CodeBase = kText;
const uint32_t X86CodeEnd = kText + kTextSize;
}
