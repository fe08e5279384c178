/*
 * Runs functions under a hand-built x86 exception frame, so that a fault can end the call instead
 * of the process, and builds checked memory reads on that. SehTry fills a SehFrame, and SehRun
 * links it into the thread's chain and makes the call. On an exception the system calls
 * SehFrameHandler, which asks the filter and may unwind and jump back into SehRun, which then
 * returns 0. ModCrashHandler stands apart from that path: it logs the first few access violations,
 * using the same checked reads to walk the stack.
 */
#include "mod_guard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mod_log.h"
#include "mod_rules.h"
#include "trace_rules.h"

// A frame registered on FS:[0]: the system's record (next, handler) and what the handler needs
// to come back into SehRun. The offsets are those the assembly below uses.
struct SehFrame {
  // next and handler have to come first, because the system reads them there; the fields after
  // them are private to this code.
  SehFrame* next;           // +0
  void* handler;            // +4
  SehFilter filter;         // +8
  void* context;            // +12
  uint32_t savedEbp;        // +16
  uint32_t savedEsp;        // +20
  uint32_t resume;          // +24
  DWORD code;               // +28
};
// The assembly uses the offsets as plain numbers, so a field added or moved without changing it
// must stop the build.
static_assert(offsetof(SehFrame, savedEbp) == 16 && offsetof(SehFrame, code) == 28, "frame layout");

extern "C" {
// int SehRun(GuardedFn fn, void* data, SehFrame* frame): 1 when fn returned, 0 when the frame's
// handler took an exception. The frame must lie on this thread's stack.
int SehRun(GuardedFn fn, void* data, SehFrame* frame);
// Unwinds the frames above `frame` and goes on in SehRun after the guarded call; never returns.
[[noreturn]] void SehUnwindAndResume(SehFrame* frame, EXCEPTION_RECORD* record);
uint32_t ModCallGameStub(uintptr_t address, uint32_t a, uint32_t b);
// Has C linkage because the assembly stores its address under the plain symbol name.
EXCEPTION_DISPOSITION __cdecl SehFrameHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*);
}

// SehRun saves ebp, esp and the resume address before it links the frame at fs:0, because a fault
// may need them from then on. esp is saved after ebx, esi and edi are pushed, so SehRunCaught can
// pop the caller's values whatever the stopped function left in the registers. SehUnwindAndResume
// pushes the frame once more under RtlUnwind's four arguments; the call removes those four and the
// popl gets the frame back. ModCallGameStub keeps esp in esi, so it comes out right whether the
// callee removed 0 or 8 bytes.
__asm__(R"(
  .text
  .globl _SehRun
  .def _SehRun; .scl 2; .type 32; .endef
_SehRun:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 16(%ebp), %eax
  movl %ebp, 16(%eax)
  movl %esp, 20(%eax)
  movl $SehRunCaught, 24(%eax)
  movl $_SehFrameHandler, 4(%eax)
  movl %fs:0, %ecx
  movl %ecx, 0(%eax)
  movl %eax, %fs:0
  pushl 12(%ebp)
  call *8(%ebp)
  movl 16(%ebp), %eax
  movl 20(%eax), %esp
  movl 0(%eax), %ecx
  movl %ecx, %fs:0
  movl $1, %eax
  jmp SehRunEnd
SehRunCaught:
  movl 16(%ebp), %eax
  movl 0(%eax), %ecx
  movl %ecx, %fs:0
  xorl %eax, %eax
SehRunEnd:
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret

  .globl _SehUnwindAndResume
  .def _SehUnwindAndResume; .scl 2; .type 32; .endef
_SehUnwindAndResume:
  movl 4(%esp), %eax
  movl 8(%esp), %ecx
  pushl %eax
  pushl $0
  pushl %ecx
  pushl $SehUnwound
  pushl %eax
  call *__imp__RtlUnwind@16
SehUnwound:
  popl %eax
  movl 20(%eax), %esp
  movl 16(%eax), %ebp
  jmp *24(%eax)

  .globl _ModCallGameStub
  .def _ModCallGameStub; .scl 2; .type 32; .endef
_ModCallGameStub:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  movl %esp, %esi
  pushl 16(%ebp)
  pushl 12(%ebp)
  call *8(%ebp)
  movl %esi, %esp
  popl %esi
  popl %ebp
  ret
)");

// The system may call this with a stack aligned to just 4 bytes, while GCC's code may count on 16,
// hence the realignment.
extern "C" __attribute__((force_align_arg_pointer)) EXCEPTION_DISPOSITION __cdecl SehFrameHandler(
    EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*) {
  auto* frame = static_cast<SehFrame*>(establisher);
  // While the frames are being unwound (this one included) there is nothing to do here.
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  EXCEPTION_POINTERS pointers = {record, context};
  LONG verdict = frame->filter(&pointers, frame->context);
  if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;
  // Kept in the frame for SehTry, because the exception record isn't passed back to SehRun.
  frame->code = record->ExceptionCode;
  SehUnwindAndResume(frame, record);
}

bool SehTry(GuardedFn fn, void* data, SehFilter filter, void* context, DWORD* code) {
  SehFrame frame = {};
  frame.filter = filter;
  frame.context = context;
  bool returned = SehRun(fn, data, &frame) != 0;
  if (code) *code = returned ? 0 : frame.code;
  return returned;
}

namespace {

LONG AccessViolationsOnly(EXCEPTION_POINTERS* exception, void*) {
  DWORD code = exception->ExceptionRecord->ExceptionCode;
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR ? EXCEPTION_EXECUTE_HANDLER
                                                                              : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool CallGuarded(GuardedFn fn, void* data) { return SehTry(fn, data, &AccessViolationsOnly, nullptr); }

bool ModReadable(const void* address, size_t length) {
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  // The second test catches a range that wraps: 0xFFFFFFF0 + 0x20 gives 0x10, which is below
  // start.
  if (start <= 0xFFFF || start + length < start) return false;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
  if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & 0xEE)) return false;
  // One region is queried, so a range running into the next gives false even if that is readable.
  // In a region from 0x20000 to 0x21000, 4 bytes at 0x20FFC pass and 5 don't.
  return reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize >= start + length;
}

namespace {

struct ReadCopy {
  uintptr_t from;
  void* to;
  size_t size;
};

void CopyRead(void* data) {
  auto* c = static_cast<ReadCopy*>(data);
  std::memcpy(c->to, reinterpret_cast<const void*>(c->from), c->size);
}

}  // namespace

bool ModReadBytes(uintptr_t address, void* out, size_t size) {
  // The test turns away bad addresses without raising an exception; the guard below covers memory
  // that goes away in between. Such a fault still reaches ModCrashHandler first, as vectored
  // handlers run before frame handlers.
  if (!out || !ModReadable(address, size)) return false;
  ReadCopy c = {address, out, size};
  return CallGuarded(&CopyRead, &c);
}

bool ModReadDword(uintptr_t address, uint32_t* out) { return ModReadBytes(address, out, 4); }

bool ModReadName(uintptr_t pointer, char* out) {
  char bytes[41] = {};
  // The region may end before 41 bytes: read what it holds.
  size_t length = 41;
  while (length > 0 && !ModReadable(pointer, length)) --length;
  // The shortest name accepted is 4 characters and a zero byte.
  if (length < 5) return false;
  ReadCopy c = {pointer, bytes, length};
  std::string name;
  if (!CallGuarded(&CopyRead, &c) || !TracePrintableName(bytes, length, &name)) return false;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

uint32_t ModCallGame(uintptr_t address, uint32_t a, uint32_t b) { return ModCallGameStub(address, a, b); }

namespace {

volatile LONG g_crashes = 0;
constexpr LONG kCrashReports = 3;
constexpr int kStackSlots = 512;
constexpr int kCallers = 16;

HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return nullptr;
  return module;
}

struct StackRead {
  uintptr_t address;
  uint32_t value;
};

void ReadStackSlot(void* data) {
  auto* read = static_cast<StackRead*>(data);
  read->value = *reinterpret_cast<const volatile uint32_t*>(read->address);
}

// The game's callers on the stack from `esp` up, as " %08X(+%X)" each, at most 16.
void ScanCallers(uintptr_t esp, char* text, size_t size) {
  size_t used = 0;
  text[0] = 0;
  int found = 0;
  for (int slot = 0; slot < kStackSlots && found < kCallers; ++slot) {
    StackRead read = {esp + static_cast<uintptr_t>(slot) * 4, 0};
    // The stack's top ends the scan: it is tested first, so the guarded read seldom faults.
    if (!ModReadable(read.address, 4) || !CallGuarded(&ReadStackSlot, &read)) break;
    uint32_t v = read.value;
    // Raw stack values are tested, not a chain of frame pointers: a value counts when it lies in
    // the game's range and the six bytes before it look like a call. An old return address left on
    // the stack can pass too.
    if (!ModIsGameInRange(v) || !ModReadable(v - 6, 6)) continue;
    uint8_t before[6];
    std::memcpy(before, reinterpret_cast<const void*>(static_cast<uintptr_t>(v - 6)), 6);
    if (!ModIsReturnFromCall(before)) continue;
    int n = std::snprintf(text + used, size - used, " %08X(+%X)", v, slot * 4);
    // snprintf returns the full length even when it cut the text, so this ends the scan before
    // used can pass size.
    if (n < 0 || used + n >= size) break;
    used += n;
    ++found;
  }
}

}  // namespace

LONG CALLBACK __attribute__((force_align_arg_pointer)) ModCrashHandler(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
  if (!record || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  uintptr_t at = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  HMODULE self = ModuleAt(reinterpret_cast<const void*>(&ModCrashHandler));
  // Faults in other modules leave before the counter is raised, so they don't use up the three
  // reports.
  if (at < kGameCodeStart || at >= kGameCodeEnd) {
    HMODULE holder = ModuleAt(record->ExceptionAddress);
    if (!self || holder != self) return EXCEPTION_CONTINUE_SEARCH;
    if (InterlockedIncrement(&g_crashes) > kCrashReports) return EXCEPTION_CONTINUE_SEARCH;
    ModLog("CRASH inside QuennetPlus, at +%X from the start of the DLL (it may be one QuennetPlus handles itself)",
           static_cast<unsigned>(at - reinterpret_cast<uintptr_t>(self)));
  } else if (InterlockedIncrement(&g_crashes) > kCrashReports) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // For an access violation the first parameter is 0 for a read and the second is the address
  // accessed.
  bool write = record->NumberParameters >= 1 && record->ExceptionInformation[0] != 0;
  uintptr_t accessed = record->NumberParameters >= 2 ? record->ExceptionInformation[1] : 0;
  ModLog("CRASH at %08X (%s %08X)", static_cast<unsigned>(at), write ? "write" : "read",
         static_cast<unsigned>(accessed));
  const CONTEXT* c = exception->ContextRecord;
  if (c) {
    ModLog("    eax=%08lX ebx=%08lX ecx=%08lX edx=%08lX esi=%08lX edi=%08lX ebp=%08lX esp=%08lX", c->Eax, c->Ebx, c->Ecx,
           c->Edx, c->Esi, c->Edi, c->Ebp, c->Esp);
    char callers[512];
    ScanCallers(c->Esp, callers, sizeof callers);
    ModLog("    callers:%s", callers);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
