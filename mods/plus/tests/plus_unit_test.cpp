// The code mod's system-facing parts in a test program (linked far from the game's addresses):
// the log writer, the readable-range test, the patch helpers on scratch pages, guarded calls
// and the crash handler.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mod_guard.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pads.h"
#include "lang.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "page_text.h"
#include "pages.h"
#include "names.h"
#include "players.h"
#include "standin/virtual_joystick.h"
#include <SDL3/SDL_init.h>
#include "plus_test_log.h"

namespace {

// A page of code for the patch helpers, with the protection code pages have.
struct ScratchPage {
  uint8_t* page = nullptr;
  // The bytes go in while the page is still writable; the asked protection is set last, because a
  // copy into an execute-read page would fault. Each pair is an offset and its bytes, copied
  // without a bounds check, so offset plus length must stay within 4096.
  explicit ScratchPage(const std::vector<std::pair<size_t, std::vector<uint8_t>>>& code, DWORD protection = PAGE_EXECUTE_READ) {
    page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // 0xCC is int3 on x86, so a call that runs past the end of a planted piece stops at a
    // breakpoint instead of running on through zero bytes.
    std::memset(page, 0xCC, 4096);
    for (const auto& [at, bytes] : code) std::memcpy(page + at, bytes.data(), bytes.size());
    DWORD old;
    // VirtualProtect fails when its last argument is null, so the old protection is taken even
    // though nothing reads it.
    VirtualProtect(page, 4096, protection, &old);
  }
  // The object owns the page. MEM_RELEASE wants the base address that VirtualAlloc gave and a size
  // of 0. A copy of the object would release the same page again, so pass it by reference.
  ~ScratchPage() { VirtualFree(page, 0, MEM_RELEASE); }
  uintptr_t At(size_t offset) const { return reinterpret_cast<uintptr_t>(page + offset); }
  std::vector<uint8_t> Bytes(size_t offset, size_t n) const { return {page + offset, page + offset + n}; }
  // Asks the system for the page's present protection rather than remembering the constructor's
  // argument, so a patch helper that left the page writable is noticed.
  DWORD Protection() const {
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(page, &info, sizeof info);
    return info.Protect;
  }
  // Turns an offset into a callable pointer. Fn has to carry the calling convention of the planted
  // bytes: the pieces read their argument from the stack and leave it for the caller to remove,
  // which is __cdecl.
  template <typename Fn>
  Fn Function(size_t offset) const {
    return reinterpret_cast<Fn>(page + offset);
  }
};

// Builds a five-byte near call (0xE8) or jump (0xE9). The displacement counts from the end of the
// instruction, hence at + 5: a call at offset 0x14 to 0x40 gets 0x40 - 0x19 = 0x27, stored as E8
// 27 00 00 00. For a target further back the unsigned subtraction wraps to the two's complement
// form the processor expects.
std::vector<uint8_t> Rel32Branch(uint8_t opcode, uintptr_t at, uintptr_t target) {
  uint32_t rel = static_cast<uint32_t>(target - (at + 5));
  std::vector<uint8_t> b = {opcode, 0, 0, 0, 0};
  std::memcpy(&b[1], &rel, 4);
  return b;
}

// Eight capital hex digits with leading zeros, the form the log uses for addresses: 0x24 becomes
// "00000024". The expected log lines are put together with it, so the two forms must stay equal.
std::string Hex8(uintptr_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

// Bytes that belong to this program's own image, unlike a ScratchPage. The patch test tries to
// overwrite them without giving expected bytes and then checks that the first is still 1.
uint8_t g_inImage[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Multiplies by 100 where the scratch function at 0x40 adds 10, so one result tells which of the
// two ran: 7 gives 700 here and 17 there. It is __cdecl because the scratch code calls it with its
// argument on the stack and cleans up itself.
int __cdecl NewTarget(int x) { return x * 100; }

// The head of this thread's chain of structured exception handlers, kept at the start of the
// 32-bit thread block. Comparing it before and after a guarded call shows whether the call
// unlinked its frame.
void* ExceptionList() { return reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList; }

// The volatile access keeps the compiler from dropping a read whose result is unused; without it
// there might be no fault to guard against.
void ReadNull(void*) { (void)*static_cast<volatile int*>(nullptr); }
void ReadAt(void* address) { (void)*static_cast<volatile int*>(address); }
void WriteAt(void* address) { *static_cast<volatile int*>(address) = 1; }
// The call that does not fault. The 5 it leaves behind proves that the function ran, not just that
// the guard returned true.
void Nothing(void* data) { *static_cast<int*>(data) = 5; }

}  // namespace

// Walks the length limit from both sides. The 2000 characters are cut to 1006, while a text of
// exactly 1006 must come through whole. The prefix "[hh:mm:ss.mmm] " takes 15 bytes.
TEST(PlusLog, LinesOfTheirLengthInBothFiles) {
  // LogSince collects from the first line equal to the marker, so a test that compares the
  // complete list of its messages needs a marker text no earlier test has written.
  std::string mark = LogMark("lines");
  ModLog("co-op: %d players, %s", 3, "on");
  ModLog("%s", std::string(2000, 'x').c_str());
  ModLog("%s", std::string(1006, 'y').c_str());
  ModLog("%I64d %lu %#x", 1234567890123ll, 7ul, 255u);  // the runtime library's rules
  std::vector<std::string> lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "co-op: 3 players, on");
  EXPECT_EQ(lines[1], std::string(1006, 'x'));  // the line: 15 + 1006 + the line break = 1022 bytes
  EXPECT_EQ(lines[2], std::string(1006, 'y'));
  EXPECT_EQ(lines[3], "1234567890123 7 0xff");
  // On disk: 1022 bytes, the last one the line break.
  std::string raw = ReadText(OpenTestLog().main);
  // The 1006 letters lie inside the cut line. From there rfind goes back to the line break before
  // it, and adding 1 gives the line's first byte; were it the file's first line, npos + 1 would
  // wrap to 0, which is right as well. The + 1 in the length counts the closing line break.
  size_t at = raw.find(std::string(1006, 'x'));
  ASSERT_NE(at, std::string::npos);
  size_t start = raw.rfind('\n', at) + 1, end = raw.find('\n', at);
  EXPECT_EQ(end - start + 1, 1022u);
  // The session file holds the same lines.
  EXPECT_EQ(ReadText(OpenTestLog().session), raw);
  // A session file is opened only under a name no file has.
  EXPECT_FALSE(ModLogOpenSession(OpenTestLog().session.c_str()));
}

// Eight threads write 100 lines each, so 800 must arrive. A line torn or mixed with another fails
// the regular expression, and a lost line shows in the total or in the numbering of its thread.
TEST(PlusLog, LinesFromManyThreadsStayWhole) {
  std::string mark = LogMark("threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // The filler letter depends on the thread: thread 0 writes 'a', thread 7 writes 'h'. A line
      // that joins one thread's start to another's text is thereby found even when its length is
      // right.
      for (int i = 0; i < 100; ++i) ModLog("thread %d line %03d %s", t, i, std::string(200, 'a' + t).c_str());
    });
  // The file is read after the joins, when all the writers are done; an earlier read could find
  // fewer lines.
  for (std::thread& t : threads) t.join();
  std::vector<std::string> lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 800u);
  // The next line number expected of each thread. Lines of different threads may come in any
  // order, those of one thread may not. The increment inside EXPECT_EQ is sound because the macro
  // evaluates its arguments once.
  int next[8] = {};
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(thread (\d) line (\d\d\d) ([a-h]{200}))"))) << line;
    int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);  // one thread's lines in its order
    EXPECT_EQ(m[3].str(), std::string(200, 'a' + t));
  }
}

// Lays four kinds of page side by side: read-write, guard, no access, and reserved without memory.
// Ranges are then tried inside the first page, across its end and in each of the others.
TEST(PlusReadable, RangesOfMemory) {
  // All four pages are reserved in one piece, so what follows the readable page is known. With
  // separate allocations a neighbouring page might happen to be readable, and the checks at the
  // edge would mean nothing.
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x4000, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(pages, nullptr);
  VirtualAlloc(pages, 0x1000, MEM_COMMIT, PAGE_READWRITE);
  // The first touch of a guard page raises an exception and clears the guard flag, so the answer
  // for this page has to come without reading from it.
  VirtualAlloc(pages + 0x1000, 0x1000, MEM_COMMIT, PAGE_READONLY | PAGE_GUARD);
  VirtualAlloc(pages + 0x2000, 0x1000, MEM_COMMIT, PAGE_NOACCESS);
  EXPECT_TRUE(ModReadable(pages, 0x1000));
  // 0xFFC + 4 is 0x1000, exactly the end of the readable page: the last range of four bytes that
  // still fits.
  EXPECT_TRUE(ModReadable(pages + 0xFFC, 4));
  EXPECT_FALSE(ModReadable(pages + 0xFFE, 4));  // its region ends 2 bytes after it
  EXPECT_FALSE(ModReadable(pages + 0x1000, 4));  // guard page
  EXPECT_FALSE(ModReadable(pages + 0x2000, 4));  // no access
  EXPECT_FALSE(ModReadable(pages + 0x3000, 4));  // reserved only
  EXPECT_FALSE(ModReadable(nullptr, 4));
  // Windows hands out no memory below 0x10000, so this is the highest address of a range that is
  // refused even for a single byte.
  EXPECT_FALSE(ModReadable(reinterpret_cast<void*>(0xFFFF), 1));
  // In 32 bits 0xFFFFFFF0 + 0x20 comes out as 0x10. A check that compared only the computed end
  // with a limit would take the range for a low and short one.
  EXPECT_FALSE(ModReadable(reinterpret_cast<void*>(0xFFFFFFF0u), 0x20));  // wraps around
  // Words and names read through the same test: a dword 2 bytes before the region's end is
  // refused; names of 3 or 41 printable bytes are none, 40 is one, even ending at the region's end.
  uint32_t word = 0;
  // The bytes are stored lowest first, so 11 22 33 44 reads back as 0x44332211. They fill the
  // page's last four bytes, and the read two bytes further on would cross the edge.
  std::memcpy(pages + 0xFFC, "\x11\x22\x33\x44", 4);
  EXPECT_TRUE(ModReadDword(reinterpret_cast<uintptr_t>(pages + 0xFFC), &word));
  EXPECT_EQ(word, 0x44332211u);
  EXPECT_FALSE(ModReadDword(reinterpret_cast<uintptr_t>(pages + 0xFFE), &word));
  // Room for the longest name, 40 characters, and its closing zero.
  char name[41];
  // Clearing the page gives the names written below their closing zero, so their lengths are
  // exactly those of the memset and memcpy calls.
  std::memset(pages, 0, 0x1000);
  std::memcpy(pages, "abc", 3);
  EXPECT_FALSE(ModReadName(reinterpret_cast<uintptr_t>(pages), name));
  // One run of 41 letters serves two cases. Read from 0x100 it is 41 long and refused; read from
  // 0x101 there are 40 left before the zero, the longest length accepted.
  std::memset(pages + 0x100, 'n', 41);
  EXPECT_FALSE(ModReadName(reinterpret_cast<uintptr_t>(pages + 0x100), name));
  EXPECT_TRUE(ModReadName(reinterpret_cast<uintptr_t>(pages + 0x101), name));
  EXPECT_EQ(std::string(name), std::string(40, 'n'));
  // 0xFD7 + 40 is 0xFFF, so the name's last letter is at 0xFFE and the closing zero takes the last
  // readable byte.
  std::memset(pages + 0xFD7, 'e', 40);
  pages[0xFFF] = 0;
  EXPECT_TRUE(ModReadName(reinterpret_cast<uintptr_t>(pages + 0xFD7), name));  // its zero is the region's last byte
  EXPECT_EQ(std::string(name), std::string(40, 'e'));
  // These 16 letters run from 0xFF0 through 0xFFF and overwrite that zero. The next byte belongs
  // to the guard page, so the search for an end has to stop there and report no name.
  std::memset(pages + 0xFF0, 'e', 16);
  EXPECT_FALSE(ModReadName(reinterpret_cast<uintptr_t>(pages + 0xFF0), name));  // no zero before the region ends
  EXPECT_FALSE(ModReadName(reinterpret_cast<uintptr_t>(pages + 0x2000), name));
  VirtualFree(pages, 0, MEM_RELEASE);
}

// Takes each patch helper through a site that matches and one that does not. A refusal has to
// return false, leave the bytes alone and log one line. The refusals are compared with the log at
// the end in the order they happen here, so a check added in the middle may need its line at the
// same place in that list.
TEST(PlusPatch, ChecksEverySiteBeforeItWrites) {
  std::string mark = LogMark("patches");
  // 0x00: mov eax,1; ret     0x10: push [esp+4]; call 0x40; add esp,4; ret     0x20: jmp 0x40
  // 0x30: a dword
  // 0x40: mov eax,[esp+4]; add eax,10; ret          0x50: push ebp; mov ebp,esp; mov eax,[ebp+8]; pop ebp; ret
  ScratchPage s({{0x00, {0xB8, 1, 0, 0, 0, 0xC3}},
                 {0x10, {0xFF, 0x74, 0x24, 0x04}},
                 {0x19, {0x83, 0xC4, 0x04, 0xC3}},
                 {0x30, {0x78, 0x56, 0x34, 0x12}},
                 {0x40, {0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x0A, 0xC3}},
                 {0x50, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x5D, 0xC3}}});
  {
    // The call and the jump can be planted only now, because their displacements are worked out
    // from the page's real address. The page is made writable for that and then set back to
    // execute-read, the state the protection check further down expects to find again.
    DWORD old;
    VirtualProtect(s.page, 4096, PAGE_EXECUTE_READWRITE, &old);
    // From 0x14 to 0x40 the displacement is 0x40 - 0x19 = 0x27. The five bytes fill 0x14 to 0x18,
    // and the planted "add esp,4" follows at 0x19.
    std::vector<uint8_t> call = Rel32Branch(0xE8, s.At(0x14), s.At(0x40));
    std::memcpy(s.page + 0x14, call.data(), 5);
    std::vector<uint8_t> jump = Rel32Branch(0xE9, s.At(0x20), s.At(0x40));
    std::memcpy(s.page + 0x20, jump.data(), 5);
    VirtualProtect(s.page, 4096, PAGE_EXECUTE_READ, &old);
  }
  using IntFn = int(__cdecl*)(int);
  // Three versions of "mov eax, n" that differ in the number alone. Each is five bytes long, so
  // the ret at offset 5 stays and the function at 0 returns whichever number was written last.
  const uint8_t one[] = {0xB8, 1, 0, 0, 0}, two[] = {0xB8, 2, 0, 0, 0}, three[] = {0xB8, 3, 0, 0, 0};

  // The scratch function takes no notice of its argument; the 0 passed to it is there for the
  // shared function type.
  EXPECT_TRUE(PatchBytes(s.At(0), one, two, 5));
  EXPECT_EQ(s.Function<IntFn>(0)(0), 2);
  EXPECT_FALSE(PatchBytes(s.At(0), one, three, 5));  // no longer what was expected
  EXPECT_EQ(s.Function<IntFn>(0)(0), 2);
  EXPECT_TRUE(PatchBytes(s.At(0), nullptr, three, 5));  // memory of the mod's own: no comparison asked
  EXPECT_EQ(s.Function<IntFn>(0)(0), 3);
  EXPECT_EQ(s.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));  // given back after each write

  // The planted bytes 78 56 34 12 are the dword 0x12345678. After the write the memory holds 0D F0
  // FE CA, and so the second call, which expects the old value again, is refused.
  EXPECT_TRUE(PatchDword(s.At(0x30), 0x12345678, 0xCAFEF00D));
  EXPECT_FALSE(PatchDword(s.At(0x30), 0x12345678, 0));
  EXPECT_EQ(s.Bytes(0x30, 4), (std::vector<uint8_t>{0x0D, 0xF0, 0xFE, 0xCA}));

  // Before patching, the wrapper at 0x10 calls 0x40: 7 + 10 = 17. Once its call is redirected, the
  // same wrapper gives 7 * 100 = 700.
  EXPECT_EQ(s.Function<IntFn>(0x10)(7), 17);
  // PatchCall is told where the branch leads at present and goes ahead only if that is so. This
  // makes a second, identical patch a refusal, as the later call on 0x14 shows.
  EXPECT_TRUE(PatchCall(s.At(0x14), s.At(0x40), reinterpret_cast<const void*>(&NewTarget)));
  EXPECT_EQ(s.page[0x14], 0xE8);
  EXPECT_EQ(s.Function<IntFn>(0x10)(7), 700);
  // The jump leaves the stack as it was, so NewTarget finds the caller's return address and
  // argument in their places and returns straight to the test: 3 gives 300.
  EXPECT_TRUE(PatchCall(s.At(0x20), s.At(0x40), reinterpret_cast<const void*>(&NewTarget)));
  EXPECT_EQ(s.page[0x20], 0xE9);  // a jump stays a jump
  EXPECT_EQ(s.Function<IntFn>(0x20)(3), 300);
  EXPECT_FALSE(PatchCall(s.At(0x14), s.At(0x40), reinterpret_cast<const void*>(&NewTarget)));  // calls another now
  EXPECT_FALSE(PatchCall(s.At(0x00), s.At(0x40), reinterpret_cast<const void*>(&NewTarget)));  // no call at all

  const uint8_t prologue[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x5D};
  // The bytes given do not match the function at 0x50, which begins with 0x55. Detours have their
  // own log text, "detour skipped".
  EXPECT_FALSE(PatchJump(s.At(0x50), one, 5, reinterpret_cast<const void*>(&NewTarget)));
  // The jump replaces the function's first instruction, before "push ebp" has run, so the argument
  // is still where a __cdecl function looks for it and 4 gives 400. The rest of the old body is
  // not reached.
  EXPECT_TRUE(PatchJump(s.At(0x50), prologue, 7, reinterpret_cast<const void*>(&NewTarget)));
  EXPECT_EQ(s.page[0x50], 0xE9);
  EXPECT_EQ(s.Bytes(0x55, 2), (std::vector<uint8_t>{0x08, 0x5D}));  // 7 compared, 5 written
  EXPECT_EQ(s.Function<IntFn>(0x50)(4), 400);

  // The game's own image (here this program's) is never written without its expected bytes.
  EXPECT_FALSE(PatchBytes(reinterpret_cast<uintptr_t>(g_inImage), nullptr, two, 5));
  // Null expected bytes were accepted for the scratch page above. What decides here is the
  // address, which lies in the program's image; both refusals log "patch skipped", the one of
  // PatchJump included.
  EXPECT_FALSE(PatchJump(reinterpret_cast<uintptr_t>(g_inImage), nullptr, 5, reinterpret_cast<const void*>(&NewTarget)));
  EXPECT_EQ(g_inImage[0], 1);

  // A site that can't be read is a mismatch; one that can't be made writable fails quietly.
  auto* reserved = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
  uintptr_t r = reinterpret_cast<uintptr_t>(reserved);
  // Reserved memory has an address but nothing behind it. The comparison must give up without
  // touching it.
  EXPECT_FALSE(PatchBytes(r, one, two, 5));
  // The expected value is 0 on purpose. The log prints an unreadable dword as 00000000, so value
  // and expectation look equal in the message, and the refusal can come from the failed read
  // alone.
  EXPECT_FALSE(PatchDword(r, 0, 1));
  // ModPatchWrite compares nothing and reports its failure by the return value alone: the list
  // below has no line for this call.
  EXPECT_FALSE(ModPatchWrite(r, two, 5));
  VirtualFree(reserved, 0, MEM_RELEASE);

  const std::string at = Hex8(s.At(0)), dword = Hex8(s.At(0x30)), call = Hex8(s.At(0x14)), none = Hex8(s.At(0x00)),
                    target = Hex8(s.At(0x40)), jump = Hex8(s.At(0x50)), image = Hex8(reinterpret_cast<uintptr_t>(g_inImage)),
                    rs = Hex8(r);
  // Nine refusals, in the order the calls were made. The whole list is compared, so an extra
  // message from a patch that succeeded would fail the test too.
  const std::vector<std::string> expected = {
      "ERROR: unexpected bytes at " + at + ", patch skipped",
      "ERROR: " + dword + " holds CAFEF00D instead of 12345678, patch skipped",
      "ERROR: no call to " + target + " at " + call + ", patch skipped",
      "ERROR: no call to " + target + " at " + none + ", patch skipped",
      "ERROR: unexpected bytes at " + jump + ", detour skipped",
      "ERROR: no expected bytes for the game's " + image + ", patch skipped",
      "ERROR: no expected bytes for the game's " + image + ", patch skipped",
      "ERROR: unexpected bytes at " + rs + ", patch skipped",
      "ERROR: " + rs + " holds 00000000 instead of 00000000, patch skipped",
  };
  EXPECT_EQ(LogSince(mark), expected);
}

// CallGuarded returns false when the function it runs commits an access violation and true when
// the function comes to its end. A null read, a read of reserved memory and a write to a read-only
// page are the three violations tried.
TEST(PlusGuard, AccessViolationsStopTheCallAndOnlyThem) {
  void* list = ExceptionList();
  auto* readOnly = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY));
  auto* reserved = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
  EXPECT_FALSE(CallGuarded(&ReadNull, nullptr));
  EXPECT_FALSE(CallGuarded(&ReadAt, reserved));
  EXPECT_FALSE(CallGuarded(&WriteAt, readOnly));
  int value = 0;
  EXPECT_TRUE(CallGuarded(&Nothing, &value));
  EXPECT_EQ(value, 5);
  // Nested: the inner frame takes its fault, the outer call returns.
  struct Nested {
    bool inner = true;
  } nested;
  // The inner result goes out through the struct, because a lambda used as a plain function
  // pointer can't capture. Its start value is true, so the false checked below must have come from
  // the inner guard.
  EXPECT_TRUE(CallGuarded([](void* d) { static_cast<Nested*>(d)->inner = CallGuarded(&ReadNull, nullptr); }, &nested));
  EXPECT_FALSE(nested.inner);
  EXPECT_EQ(ExceptionList(), list);  // every frame left the chain as it found it
  VirtualFree(readOnly, 0, MEM_RELEASE);
  VirtualFree(reserved, 0, MEM_RELEASE);
}

namespace {

// What an outer filter saw: the last exception code and how often it was asked. A count of 1 shows
// that the exception reached it, and did so once.
struct Seen {
  DWORD code = 0;
  int times = 0;
};

// An outer frame that lets execution go on after a breakpoint (past its int3).
LONG ContinueAfterBreakpoint(EXCEPTION_POINTERS* e, void* context) {
  auto* seen = static_cast<Seen*>(context);
  // For anything but a breakpoint the search goes on to the frames further out, so this filter
  // can't hide an unexpected fault.
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) return EXCEPTION_CONTINUE_SEARCH;
  seen->code = e->ExceptionRecord->ExceptionCode;
  ++seen->times;
  // int3 is one byte long, so the instruction after it is at the exception's address + 1. Resuming
  // at the breakpoint itself would raise it again. Eip is the 32-bit register, which ties this
  // code to x86.
  e->ContextRecord->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress)) + 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// An outer frame that takes every exception, as the game's own handler would take its C++ throw.
LONG TakeAll(EXCEPTION_POINTERS* e, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->code = e->ExceptionRecord->ExceptionCode;
  ++seen->times;
  // This answer ends the search and unwinds to the SehTry that installed the filter. That SehTry
  // then returns false and hands out the code.
  return EXCEPTION_EXECUTE_HANDLER;
}

constexpr DWORD kMsvcCppException = 0xE06D7363;

}  // namespace

// The guard may stop access violations only. Here a breakpoint, two software codes and a division
// error are raised under it, and each must reach the frame outside as if the guard were not there.
TEST(PlusGuard, BreakpointsAndCppExceptionsGoOnToTheFramesAbove) {
  void* list = ExceptionList();
  struct Run {
    bool innerReturned = false;
    int after = 0;
  };
  Seen seen;
  Run run;
  // Two layers: SehTry outside with a filter that resumes, CallGuarded inside. The breakpoint
  // passes the guard unhandled, the filter steps over it, and the inner function goes on to store
  // 5. Both layers then return normally, so SehTry gives true.
  EXPECT_TRUE(SehTry(
      [](void* d) {
        auto* r = static_cast<Run*>(d);
        r->innerReturned = CallGuarded(
            [](void* d2) {
              __asm__ volatile("int3");
              static_cast<Run*>(d2)->after = 5;
            },
            d);
      },
      &run, &ContinueAfterBreakpoint, &seen));
  EXPECT_EQ(seen.code, static_cast<DWORD>(EXCEPTION_BREAKPOINT));
  EXPECT_EQ(seen.times, 1);
  EXPECT_TRUE(run.innerReturned);  // the guard let it pass, and the call ran on to its end
  EXPECT_EQ(run.after, 5);

  // The codes are raised in software, the division error as well, so one path serves all three and
  // no real division or C++ throw is needed.
  for (DWORD code : {kMsvcCppException, static_cast<DWORD>(0xE0000001u), static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO)}) {
    Seen outer;
    Run thrown;
    DWORD caught = 0;
    // Carries the code to raise and the place for the result through the single void pointer that
    // both layers pass on.
    struct Throw {
      DWORD code;
      Run* run;
    } t = {code, &thrown};
    EXPECT_FALSE(SehTry(
        [](void* d) {
          auto* t = static_cast<Throw*>(d);
          t->run->innerReturned = CallGuarded(
              [](void* d2) {
                ULONG_PTR info[3] = {0x19930520, 0, 0};
                // Non-continuable, so no filter may resume after it. The one way out is a frame
                // that takes the exception.
                RaiseException(static_cast<Throw*>(d2)->code, EXCEPTION_NONCONTINUABLE, 3, info);
              },
              d);
        },
        &t, &TakeAll, &outer, &caught));
    // These checks separate the two possible outcomes. Had the guard taken the exception,
    // innerReturned would be false as well, but the outer filter would not have been asked and
    // SehTry would have returned true.
    EXPECT_EQ(outer.code, code);
    EXPECT_EQ(outer.times, 1);
    EXPECT_EQ(caught, code);
    EXPECT_FALSE(thrown.innerReturned);  // the frames under the outer one were unwound, the guard's too
    EXPECT_EQ(ExceptionList(), list);
  }
}

// Eight threads make 200 faulting and 200 normal calls each, which gives 1600 of both. Guard state
// shared between threads could send a fault to the wrong frame or lose one, and the totals would
// then differ or the program would end.
TEST(PlusGuard, FramesArePerThread) {
  std::atomic<int> faults{0}, returns{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread writes to its own value, so only the two atomic counters are shared.
      int value = 0;
      for (int i = 0; i < 200; ++i) {
        faults += CallGuarded(&ReadNull, nullptr) ? 0 : 1;
        returns += CallGuarded(&Nothing, &value) ? 1 : 0;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, 1600);
  EXPECT_EQ(returns, 1600);
}

namespace {

// noinline keeps the faulting write in a function of its own. The small address 0x24 is unmapped
// and differs from the other faults of the crash test, so its log line can be told from theirs.
void __attribute__((noinline)) FaultInThisModule(void*) { *static_cast<volatile int*>(reinterpret_cast<void*>(0x24)) = 7; }

}  // namespace

// ModCrashHandler is installed as a vectored handler, which Windows asks before the frame
// handlers. That is why it can log violations that CallGuarded then stops. Five violations in this
// module are made, and three of them may be logged.
TEST(PlusCrash, TheFirstThreeViolationsOfThisModuleAreLogged) {
  // (Violations in the game's code are the stand-in game's test: here that range is taken.)
  std::string mark = LogMark("crash");
  void* handler = AddVectoredExceptionHandler(1, &ModCrashHandler);
  // Not logged: a breakpoint passed on, a violation in another module (inside the system's
  // pointer test).
  Seen seen;
  EXPECT_TRUE(SehTry([](void*) { __asm__ volatile("int3"); }, nullptr, &ContinueAfterBreakpoint, &seen));
  // IsBadReadPtr reads the address inside a system module and takes the fault itself, so the
  // handler does see a violation here, but one whose code lies outside this module.
  EXPECT_TRUE(IsBadReadPtr(reinterpret_cast<void*>(0x30), 4));
  // Logged: three in this module; from the fourth on nothing.
  EXPECT_FALSE(CallGuarded(&FaultInThisModule, nullptr));
  EXPECT_FALSE(CallGuarded(&ReadNull, nullptr));
  EXPECT_FALSE(CallGuarded(&ReadAt, reinterpret_cast<void*>(0x40)));
  EXPECT_FALSE(CallGuarded(&ReadNull, nullptr));
  EXPECT_FALSE(CallGuarded(&FaultInThisModule, nullptr));
  // Taken out before the log is read, so that faults made on purpose by later tests no longer pass
  // through it.
  RemoveVectoredExceptionHandler(handler);

  std::vector<std::string> lines = LogSince(mark);
  // Three reports of four lines each: the module offset, the address with the kind of access, the
  // registers and the callers. It is an ASSERT because the loop below indexes all twelve.
  ASSERT_EQ(lines.size(), 12u) << ::testing::PrintToString(lines);
  const uintptr_t self = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  // In the order the faults were made: the write to 0x24, the null read, the read of 0x40.
  const char* accesses[] = {"write 00000024", "read 00000000", "read 00000040"};
  for (int i = 0; i < 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i * 4], m, std::regex(R"(CRASH inside QuennetPlus, at \+([0-9A-F]+) from the start of the DLL \(it may be one QuennetPlus handles itself\))")))
        << lines[i * 4];
    // The first line gives the place as a hex offset from the module's start, the second as a full
    // address. Adding the module's base to the one must give the other, so the lines check each
    // other without the test knowing where the code was placed.
    uintptr_t offset = std::stoul(m[1], nullptr, 16);
    EXPECT_EQ(lines[i * 4 + 1], "CRASH at " + Hex8(self + offset) + " (" + accesses[i] + ")");
    EXPECT_TRUE(std::regex_match(lines[i * 4 + 2], std::regex(R"(    eax=[0-9A-F]{8} ebx=[0-9A-F]{8} ecx=[0-9A-F]{8} )"
                                                              R"(edx=[0-9A-F]{8} esi=[0-9A-F]{8} edi=[0-9A-F]{8} )"
                                                              R"(ebp=[0-9A-F]{8} esp=[0-9A-F]{8})")))
        << lines[i * 4 + 2];
    EXPECT_EQ(lines[i * 4 + 3], "    callers:");  // no return address into the game's code here
  }
}

namespace {

// A game folder of its own with the given QuennetPlus.ini and QuennetPlus_players.ini.
std::string PlayersFolder(const char* name, const std::string& modIni, const std::string& playersIni) {
  std::string folder = FreshFolder(name);
  // The mod finds its files through gameFolder, so this one copy moves it to the test's folder.
  // lstrcpynA cuts a longer path to fit and still ends it with a zero.
  lstrcpynA(g_mod.gameFolder, folder.c_str(), sizeof g_mod.gameFolder);
  // An empty text writes no file at all, which lets a test start with the ini missing instead of
  // empty.
  if (!modIni.empty()) WriteText(folder + "\\QuennetPlus.ini", modIni);
  if (!playersIni.empty()) WriteText(folder + "\\QuennetPlus_players.ini", playersIni);
  return folder;
}

std::string Profile(const std::string& folder, const char* file, const char* section, const char* key) {
  char value[256];
  GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, (folder + "\\" + file).c_str());
  return value;
}

// Compares whole messages, not parts of them, so the text must be given exactly as logged, without
// the time prefix.
bool Logged(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

}  // namespace

// Names are checked when they are loaded. P2 has 17 characters where 12 are allowed, P3 contains
// the '|' that separates names in a list, and P4 is empty. The refused ones leave their slots
// empty and the rest of the file is still used.
TEST(PlusPlayers, NamesAreLoadedByTheNameRulesAndSavedBack) {
  std::string marker = LogMark("names");
  std::string folder = PlayersFolder("plus_players_names", "",
      "[Names]\r\nP1=Anna\r\nP2=Averyverylongname\r\nP3=A|B\r\nP4=\r\nKnown=Bo|bo||Averyverylongname|Cy|D=E\r\n"
      "[Stats.Zed]\r\nKills=1\r\n[stats.X]\r\nKills=1\r\n[Stats.anna]\r\nKills=2\r\n[Stats.]\r\nKills=3\r\n"
      "[Stats.A]B]\r\nKills=4\r\n");
  PlayersLoadNames();
  EXPECT_STREQ(g_playerNames.slot[0], "Anna");
  EXPECT_STREQ(g_playerNames.slot[1], "") << "a name of more than 12 bytes is not taken cut";
  EXPECT_STREQ(g_playerNames.slot[2], "");
  EXPECT_STREQ(g_playerNames.slot[3], "");
  // Of the six entries in Known two remain: "bo" repeats Bo in another case, one entry is empty,
  // one is too long, and "D=E" contains an equals sign.
  EXPECT_EQ(g_playerNames.known, (std::vector<std::string>{"Bo", "Cy"}));
  EXPECT_TRUE(Logged(LogSince(marker), "players: the name of player 2 in QuennetPlus_players.ini is not a name; left out"));
  EXPECT_TRUE(Logged(LogSince(marker), "players: the name of player 3 in QuennetPlus_players.ini is not a name; left out"));
  EXPECT_TRUE(PlayersHasName(0));
  EXPECT_FALSE(PlayersHasName(2));
  // Index 4 is past the four slots; the answer must be false, not a read beyond the array.
  EXPECT_FALSE(PlayersHasName(4));
  EXPECT_EQ(PlayersName(0), "Anna");
  // Slots count from 0 and the shown number from 1, so the empty slot 2 is called "Player 3".
  EXPECT_EQ(PlayersName(2), "Player 3");

  // Names taken from the statistics sections, sorted without regard to case. The section with the
  // small "stats.", the one with no name and the one with a bracket in its name give no entry.
  EXPECT_EQ(PlayersListNames(), (std::vector<std::string>{"anna", "Zed"}));
  // Slots, known names and statistics sections in one list, each player once. Anna stands in a
  // slot as "Anna" and in a section as "anna"; the section's spelling is the one listed.
  EXPECT_EQ(PlayersAllNames(), (std::vector<std::string>{"anna", "Bo", "Cy", "Zed"}));
  // The search ignores case and returns the spelling in the list. An empty result means that there
  // is no such name.
  EXPECT_EQ(PlayersFindName(PlayersAllNames(), "ZED"), "Zed");
  EXPECT_EQ(PlayersFindName(PlayersAllNames(), ""), "");
  EXPECT_EQ(PlayersFindName(PlayersAllNames(), "Nobody"), "");

  g_playerNames.known.push_back("Dan");
  // Saving writes back what was accepted, so the refused P2 and P3 turn into empty values in the
  // file and the refused entries leave Known.
  EXPECT_TRUE(PlayersSaveNames());
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Names", "Known"), "Bo|Cy|Dan");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Names", "P3"), "");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Names", "P2"), "");
}

TEST(PlusPlayers, StatisticsSectionsWholeOrNotAtAll) {
  std::string marker = LogMark("stats");
  std::string big = "[Stats.Big]\r\n";
  // Makes one section larger than 40 KB, more than StatsLoad takes whole.
  for (int i = 0; big.size() < 40 * 1024; ++i) big += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  std::string folder = PlayersFolder("plus_players_stats", "", "[Stats.Anna]\r\nKills=3\r\nKills=9\r\nDeaths=x\r\n" + big);
  bool complete = false;
  PlayerStats anna = StatsLoad("Anna", &complete);
  EXPECT_TRUE(complete);
  // Of the two Kills lines the later one counts, 9 and not 3, and a value that is no number reads
  // as 0.
  EXPECT_EQ(anna, (PlayerStats{{"Deaths", 0}, {"Kills", 9}}));
  // Adding -2 to the 0 read for Deaths must be written as "-2": counts are signed and are not held
  // at zero.
  StatsAdd(anna, "Deaths", -2);
  EXPECT_TRUE(StatsSave("Anna", anna));
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Deaths"), "-2");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Kills"), "9");

  // complete tells the caller that the map holds part of the section. Saving such a map as the
  // player's statistics would risk the keys that were not read.
  StatsLoad("Big", &complete);
  EXPECT_FALSE(complete);
  EXPECT_TRUE(Logged(LogSince(marker),
                     "players: [Stats.Big] of QuennetPlus_players.ini is too long to read whole; it is left as it is"));

  // A players file that can't be written (a folder of that name): the write says so.
  std::string blocked = PlayersFolder("plus_players_blocked", "", "");
  // A folder with the file's name makes writing fail in a simple and repeatable way, without
  // changing access rights.
  CreateDirectoryA((blocked + "\\QuennetPlus_players.ini").c_str(), nullptr);
  EXPECT_FALSE(StatsSave("Anna", {{"Kills", 1}}));
  bool failLogged = false;
  for (const std::string& l : LogSince(marker))
    failLogged = failLogged || l.rfind("players: could not write [Stats.Anna] of QuennetPlus_players.ini (error ", 0) == 0;
  EXPECT_TRUE(failLogged);
}

// The game's values the end of a level reads: screen mode, two-player flag, result records.
void GameValues(int32_t screen, int32_t twoPlayer) {
  // The mod reads these values at fixed addresses of the game, which is absent here, so the test
  // puts memory there itself. The pages are kept from call to call: one that is already committed
  // is used again.
  for (uintptr_t page : {0x562000u, 0x5BE000u}) {
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(reinterpret_cast<void*>(page), &info, sizeof info);
    if (info.State == MEM_COMMIT) continue;
    // A free page has to be reserved and committed; one that already lies in a reservation can
    // only be committed.
    DWORD kind = info.State == MEM_FREE ? MEM_RESERVE | MEM_COMMIT : MEM_COMMIT;
    void* at = VirtualAlloc(reinterpret_cast<void*>(page), 0x1000, kind, PAGE_READWRITE);
    // ASSERT_NE returns from the function it stands in, so this helper must return void, and a
    // failure here leaves the helper but does not stop the calling test.
    ASSERT_NE(at, nullptr) << std::hex << page << " state " << info.State << " base " << info.AllocationBase;
  }
  *reinterpret_cast<int32_t*>(0x562AC0) = screen;
  *reinterpret_cast<int32_t*>(0x562A98) = twoPlayer;
}

// Plays one level with three slots: Anna with a name and a hero, a guest without a name, and a
// third player with an unknown hero. It then checks the statistics, the [LastGame] section and the
// log that the end of the level writes.
TEST(PlusPlayers, LevelEndIntoThePlayersFile) {
  std::string marker = LogMark("level end");
  std::string folder = PlayersFolder("plus_level_end", "", "[Stats.Anna]\r\nKills=5\r\nOther=7\r\n");
  GameValues(5, 1);
  std::strcpy(g_playerNames.slot[0], "Anna");
  // An empty slot makes player two a guest: shown in the last game under the default name, but
  // with no statistics saved.
  g_playerNames.slot[1][0] = 0;
  g_playerNames.slot[2][0] = g_playerNames.slot[3][0] = 0;
  LevelStats& level = PlayersLevelStats();
  level.LevelStart("had01");
  PlayerLevelStats& anna = level.MutablePlayer(0);
  anna.tookPart = 1;
  anna.hero = 2;
  anna.kills = 10;
  anna.assists = 3;
  PlayerLevelStats& guest = level.MutablePlayer(1);
  guest.tookPart = 1;
  guest.hero = 0;
  guest.kills = 1;
  level.MutablePlayer(2).tookPart = 1;
  level.MutablePlayer(2).hero = 9;  // no hero: no row
  // The records are 60 bytes each and found by hero number, not by player slot. Anna plays hero 2,
  // so hers starts 120 bytes on, at 0x5BE0D4. The float at + 32 is written as Experience with its
  // fraction dropped, 12.75 to "12", and the integer at + 44 as Perfect.
  uintptr_t record = 0x5BE05C + 60 * 2;
  *reinterpret_cast<float*>(record + 32) = 12.75f;
  *reinterpret_cast<int32_t*>(record + 44) = 1;
  // Seconds are counted whole. The wait of 1.1 s gives 1 with some room at the lower edge, and the
  // end has to be written before 2 s have passed.
  Sleep(1100);
  StatsWriteLevelEnd(true);
  auto stat = [&](const char* key) { return Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", key); };
  // The level's 10 kills are added to the 5 in the file.
  EXPECT_EQ(stat("Kills"), "15");
  EXPECT_EQ(stat("Other"), "7") << "the section's other keys stay";
  EXPECT_EQ(stat("Seconds"), "1");
  // Some keys are built from values: the hero number gives "Hero2" and the level's name gives
  // "Won_had01".
  EXPECT_EQ(stat("Hero2"), "1");
  EXPECT_EQ(stat("Wins"), "1");
  EXPECT_EQ(stat("Won_had01"), "1");
  EXPECT_EQ(stat("Experience"), "12");
  EXPECT_EQ(stat("Perfect"), "1");
  auto last = [&](const char* key) { return Profile(folder, "QuennetPlus_players.ini", "LastGame", key); };
  EXPECT_EQ(last("Kind"), "1");
  EXPECT_EQ(last("Level"), "had01");
  // Player three took part but has hero 9, so there are two rows, R0 and R1, and no R2.
  EXPECT_EQ(last("Count"), "2");
  EXPECT_EQ(last("R0"), "Anna|2|10|3|0|-1|0|0|0");
  EXPECT_EQ(last("R1"), PagesDefaultPlayer(1) + "|0|1|0|0|-1|0|0|0");
  EXPECT_EQ(last("R2"), "<none>");
  std::vector<std::string> lines = LogSince(marker);
  EXPECT_TRUE(Logged(lines, "players: Anna (Korrin) level won after 1 s: kills 10 (killing moves 0), assists 3, "
                            "deaths 0, versus knock-downs 0, falls 0"));
  EXPECT_TRUE(Logged(lines, "players: " + PagesDefaultPlayer(1) +
                                " (Vaskel) level won after 1 s: kills 1 (killing moves 0), assists 0, deaths 0, versus "
                                "knock-downs 0, falls 0 (no name: not saved)"));
  EXPECT_TRUE(StatsLastLevelWon());
  // Reads the last game back from the file, so the rows checked next show that what was written
  // can also be read. The size is asserted first because rows[0] is used after it.
  StatsReadLastGame();
  ASSERT_EQ(StatsLastGame().rows.size(), 2u);
  EXPECT_EQ(StatsLastGame().rows[0].name, "Anna");
  EXPECT_EQ(StatsLastGame().kind, 1);

  // Once per level: a second end writes nothing.
  StatsWriteLevelEnd(true);
  // Counting the level again would have made this 25.
  EXPECT_EQ(stat("Kills"), "15");

  // A players file that can't be written: one line for the level, nothing said to be saved.
  std::string blocked = PlayersFolder("plus_level_end_blocked", "", "");
  CreateDirectoryA((blocked + "\\QuennetPlus_players.ini").c_str(), nullptr);
  std::string failing = LogMark("level end blocked");
  // Both players have names now, so two saves are due and both fail, yet one failure line is
  // expected for the whole level. LevelStart is needed first, since the previous level's end is
  // already written.
  level.LevelStart("cor01");
  level.MutablePlayer(0).tookPart = 1;
  level.MutablePlayer(0).hero = 1;
  level.MutablePlayer(1).tookPart = 1;
  level.MutablePlayer(1).hero = 3;
  std::strcpy(g_playerNames.slot[1], "Bo");
  StatsWriteLevelEnd(false);
  int failures = 0;
  // The comparison gives 0 or 1, so the sum counts the matching lines.
  for (const std::string& l : LogSince(failing)) failures += l.find("could NOT be saved") != std::string::npos;
  EXPECT_EQ(failures, 1);
  // The slots and the pages at the game's addresses outlive the test, so both are put back to
  // empty values for the tests that follow.
  g_playerNames.slot[0][0] = g_playerNames.slot[1][0] = 0;
  GameValues(0, 0);
}

// The frame poll watches the screen mode: a level seen in play and then the won screen writes its
// end once; a level never seen in play writes nothing when the menu comes back.
TEST(PlusPlayers, FramePollWritesTheLevelEndOnce) {
  // Goes through the screen modes a level passes, with one PagesFilterInput call standing for one
  // frame: 17 for the menu, 0 for play, 2 for the won screen.
  std::string folder = PlayersFolder("plus_level_poll", "", "");
  GameValues(17, 0);
  std::strcpy(g_playerNames.slot[0], "Cara");
  LevelStats& level = PlayersLevelStats();
  // Opens the file anew at each call, so the same lambda shows the state before and after a frame.
  auto stat = [&](const char* key) { return Profile(folder, "QuennetPlus_players.ini", "Stats.Cara", key); };
  level.LevelStart("amb02");
  level.MutablePlayer(0).tookPart = 1;
  level.MutablePlayer(0).hero = 1;
  level.MutablePlayer(0).kills = 4;
  PagesFilterInput();  // counted, never in play: the menu does not end it
  EXPECT_TRUE(level.Run().running);
  EXPECT_EQ(stat("Kills"), "<none>");
  GameValues(0, 0);
  PagesFilterInput();
  // This flag is what the first menu frame lacked. Once it is set, the next change to an end
  // screen closes the level.
  EXPECT_TRUE(level.Run().seenInPlay);
  GameValues(2, 0);
  PagesFilterInput();
  EXPECT_FALSE(level.Run().running);
  EXPECT_EQ(stat("Kills"), "4");
  EXPECT_EQ(stat("Wins"), "1");
  GameValues(17, 0);
  PagesFilterInput();
  // Still 4 and not 8: the run is no longer running, so going back to the menu finds nothing to
  // write.
  EXPECT_EQ(stat("Kills"), "4");
  EXPECT_FALSE(PagesIsOpen());
  g_playerNames.slot[0][0] = 0;
  GameValues(0, 0);
}

TEST(PlusTexts, OverridesOfTheLanguageOnlyAndNotTooLong) {
  std::string marker = LogMark("texts");
  std::string folder = PlayersFolder("plus_page_texts", "", "");
  // Much longer than any accepted text, so reading it must notice the cut. The 159 letters of
  // PlayersBack below are the longest value that is still taken.
  std::string longValue(10000, 'x');
  WriteText(folder + "\\QuennetPlus.lang.ini", std::string("[") + LangCode() + "]\r\nPlayersEdit=Name: {player}\r\n"
            "PlayersCard=" + longValue + "\r\nPlayersBack=" + std::string(159, 'y') + "\r\n[zz]\r\nPlayersNo=Nope\r\n");
  // Texts are kept after the first read. Without this call, texts kept from an earlier test would
  // hide the file just written.
  PagesForgetTexts();
  EXPECT_EQ(PageText(PageRow::PlayersEdit), "Name: {player}");
  EXPECT_EQ(PageText(PageRow::PlayersCard), PageBuiltInText(LangCode(), static_cast<int>(PageRow::PlayersCard)))
      << "a value cut by the buffer is not taken";
  EXPECT_EQ(PageText(PageRow::PlayersBack), std::string(159, 'y'));
  EXPECT_EQ(PageText(PageRow::PlayersNo), PageBuiltInText(LangCode(), static_cast<int>(PageRow::PlayersNo)))
      << "another language's section";
  EXPECT_TRUE(Logged(LogSince(marker), std::string("players: QuennetPlus.lang.ini [") + LangCode() +
                                           "] PlayersCard is longer than 159 characters; the built-in text is used"));
  EXPECT_EQ(TextPlayersMenu(), PageText(PageRow::PlayersMenu));
  // Read again only after being forgotten.
  WriteText(folder + "\\QuennetPlus.lang.ini", std::string("[") + LangCode() + "]\r\nPlayersEdit=Other\r\n");
  // The file already says "Other", but the kept text is returned until PagesForgetTexts is called.
  EXPECT_EQ(PageText(PageRow::PlayersEdit), "Name: {player}");
  PagesForgetTexts();
  EXPECT_EQ(PageText(PageRow::PlayersEdit), "Other");
  // Without a second argument the number is grouped with the separator of the current texts,
  // PlayersThousands.
  EXPECT_EQ(PagesNumberText(1234567), PagesNumberText(1234567, PageText(PageRow::PlayersThousands)));
  DeleteFileA((folder + "\\QuennetPlus.lang.ini").c_str());
  // Dropped once more, so that "Other" does not stay behind for later tests.
  PagesForgetTexts();
}

// Counts from the add file are summed, best values are compared, and the file is then put aside so
// that it can't count twice. Anna's Kills become 3 + 7 = 10, since the later of two equal keys
// counts. BestKills stays at 10 against 7, and FastestPvpWin at 45 against 61, because there the
// smaller value is the better one.
TEST(PlusPlayers, TheAddFileIsAddedOnce) {
  std::string marker = LogMark("add");
  std::string big = "[Stats.Big]\r\n";
  for (int i = 0; big.size() < 40 * 1024; ++i) big += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  std::string folder = PlayersFolder("plus_players_add", "",
      "[Stats.Anna]\r\nKills=3\r\nBestKills=10\r\nFastestPvpWin=45\r\n" + big);
  WriteText(folder + "\\QuennetPlus_add.ini",
            "[Stats.Anna]\r\nKills=5\r\nKills=7\r\nBestKills=7\r\nFastestPvpWin=61\r\n"
            "[stats.Bo]\r\nKills=2\r\n[Other]\r\nKills=1\r\n[Stats.A=B]\r\nKills=1\r\n[Stats.Big]\r\nKey1=5\r\n");
  // A .done file from an earlier merge is already there; putting the new one aside must replace
  // it.
  WriteText(folder + "\\QuennetPlus_add.ini.done", "older\r\n");
  PlayersMergeAddFile();
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Kills"), "10");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "BestKills"), "10");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "FastestPvpWin"), "45");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Bo", "Kills"), "2");
  // The statistics of Big are too long to be read whole, so nothing is added: Key1 stays 1 instead
  // of becoming 6, and the keys at the far end remain.
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Big", "Key1"), "1");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Big", "Key900"), "900");
  EXPECT_FALSE(FileExists(folder + "\\QuennetPlus_add.ini"));
  EXPECT_FALSE(FileExists(folder + "\\QuennetPlus_add.ini.working"));
  EXPECT_NE(ReadText(folder + "\\QuennetPlus_add.ini.done").find("Kills=7"), std::string::npos);
  std::vector<std::string> lines = LogSince(marker);
  // The number counts the keys gone through, not the values that changed: BestKills and
  // FastestPvpWin are among the three although both stayed the same.
  EXPECT_TRUE(Logged(lines, "players: QuennetPlus_add.ini: 3 values added to Anna"));
  EXPECT_TRUE(Logged(lines, "players: QuennetPlus_add.ini: 1 values added to Bo"));
  EXPECT_TRUE(Logged(lines, "players: QuennetPlus_add.ini: [Stats.A=B] is not a player's name; left out"));
  EXPECT_TRUE(Logged(lines, "players: QuennetPlus_add.ini: the statistics of Big could not be read whole; nothing added"));

  // The next start adds nothing.
  PlayersMergeAddFile();
  // A second merge would have given 17.
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Kills"), "10");

  // A merge that was cut short is never added a second time.
  MoveFileA((folder + "\\QuennetPlus_add.ini.done").c_str(), (folder + "\\QuennetPlus_add.ini.working").c_str());
  // A fresh marker, so the line looked for below can't be one from the merges above.
  marker = LogMark("add again");
  PlayersMergeAddFile();
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Kills"), "10");
  EXPECT_TRUE(Logged(LogSince(marker), "players: QuennetPlus_add.ini.working is left from a start that ended while "
                                       "adding it; it is not added again"));
}

// A known controller gives its name to a player, under conditions: only the players from the third
// on get one, the name must be valid, and no other player may hold it. "anna" is refused for
// player three because player one is Anna, whatever the case.
TEST(PlusPlayers, NamesFromKnownPads) {
  std::string folder = PlayersFolder("plus_players_pads", "[Players]\r\nAskWhoPlays=0\r\n",
      "[Names]\r\nP1=Anna\r\nP2=Bo\r\n[PadNames]\r\nS00000000000000AA=Dan\r\nS00000000000000BB=anna\r\n"
      "S00000000000000CC=A|B\r\n");
  PlayersLoadNames();
  std::string marker = LogMark("pads");
  PlayersNameFromPad(2, "S00000000000000BB");  // player one's name
  EXPECT_STREQ(g_playerNames.slot[2], "");
  PlayersNameFromPad(2, "S00000000000000CC");
  EXPECT_STREQ(g_playerNames.slot[2], "");
  PlayersNameFromPad(1, "S00000000000000AA");  // only the extra players
  EXPECT_STREQ(g_playerNames.slot[1], "Bo");
  PlayersNameFromPad(2, "S00000000000000AA");
  EXPECT_STREQ(g_playerNames.slot[2], "Dan");
  // The name is written to the file at once, not just kept in the slot.
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Names", "P3"), "Dan");
  PlayersNameFromPad(3, "S00000000000000AA");  // player three has it now
  EXPECT_STREQ(g_playerNames.slot[3], "");
  // The list is compared whole: of the five calls above the one that set a name logs a line, and
  // the refused ones log nothing.
  EXPECT_EQ(LogSince(marker), (std::vector<std::string>{"players: the controller of player 3 is known: name \"Dan\""}));

  g_playerNames.slot[3][0] = 0;
  // The count includes the closing zero, so 13 leaves room for a name of 12 characters.
  lstrcpynA(g_playerNames.slot[3], "Cy", 13);
  PlayersRememberPad(3, "P0123456789ABCDEF");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "PadNames", "P0123456789ABCDEF"), "Cy");

  // With the who-is-playing page on, the page chooses.
  WriteText(folder + "\\QuennetPlus.ini", "[Players]\r\nAskWhoPlays=1\r\n");
  g_playerNames.slot[2][0] = 0;
  // The same pad and the same empty slot as before; only the ini file differs. The setting takes
  // effect without PlayersLoadNames being called again.
  PlayersNameFromPad(2, "S00000000000000AA");
  EXPECT_STREQ(g_playerNames.slot[2], "");
}

// Uses virtual joysticks and a record in the test's own memory, and goes through the life of
// player three's pad in order: no SDL, taken, held for two frames, unplugged, replaced by another,
// and finally chosen by name. Each step starts from the state the one before it left.
TEST(PlusPads, ControllersOfTheExtraPlayersInTheGamesRecords) {
  // Player three's pad record and the game's button masks.
  static uint8_t pad[88];
  static uint16_t masks[16];
  // The first argument is not used. All addresses lead into the one static record, whichever
  // player index is given.
  auto record = [](int, uintptr_t offset) { return reinterpret_cast<uintptr_t>(pad) + offset; };
  auto f = [](uintptr_t a) { return *reinterpret_cast<float*>(a); };
  auto u32 = [](uintptr_t a) { return *reinterpret_cast<uint32_t*>(a); };
  masks[5] = 0x8000;  // the game's mask of button 5

  std::string folder = PlayersFolder("plus_pads", "[Players]\r\nAskWhoPlays=0\r\n", "");
  PlayersLoadNames();
  std::string marker = LogMark("pads");
  // Without SDL3.dll in the process: no controller, the record is cleared.
  *reinterpret_cast<float*>(record(2, 0x10)) = 0.5f;
  // The 0.5 put there beforehand must be gone: with no controller the record is cleared, so an old
  // stick position can't go on steering.
  PadsPollInto(2, pad, masks);
  EXPECT_EQ(f(record(2, 0x10)), 0.0f);
  EXPECT_FALSE(PadsHasPad(2));

  // The fix's part: SDL3 loaded and its gamepads started.
  HMODULE sdl = LoadLibraryW((BinDirW() + L"fix_sdl3\\SDL3.dll").c_str());
  ASSERT_TRUE(sdl);
  // Only the types come from the SDL header. The functions are taken from the DLL just loaded, so
  // the test and the mod work with the same SDL instance.
  auto init = reinterpret_cast<decltype(&SDL_Init)>(reinterpret_cast<void*>(GetProcAddress(sdl, "SDL_Init")));
  auto update = reinterpret_cast<decltype(&SDL_UpdateGamepads)>(reinterpret_cast<void*>(GetProcAddress(sdl, "SDL_UpdateGamepads")));
  // The order matters: both pointers are checked before init is called through one of them.
  ASSERT_TRUE(init && update && init(SDL_INIT_GAMEPAD));
  VirtualJoysticks vj;
  vj.Bind();
  ASSERT_TRUE(vj.ok());
  Joystick held, alpha, beta;
  ASSERT_TRUE(vj.Plug(&held, "Held Pad", ""));
  // This pad is already open when player three looks for one. With no name asked for, it is passed
  // over as not free, and Alpha Pad is taken.
  SDL_Gamepad* heldByFix = vj.OpenGamepad(held.id);  // as the fix's pad of player one
  ASSERT_TRUE(heldByFix);
  ASSERT_TRUE(vj.Plug(&alpha, "Alpha Pad", ""));
  PadsInstall("", true);
  // SDL's axes run from -32768 to 32767, so the two directions are scaled separately. 0.1 becomes
  // 3276, a little under a tenth, which the tolerance of the checks allows for.
  auto stick = [](float v) { return static_cast<int>(v < 0 ? v * 32768 : v * 32767); };
  // SDL's state is refreshed first; polling without the update would read the previous frame's
  // values.
  auto frame = [&](int index) {
    update();
    PadsPollInto(index, pad, masks);
  };
  // The first pair, 0.1 and 0.05 with a length of about 0.11, is expected as 0 at 0x10 and 0x14.
  // The second, 0.1 and 0.08 with a length of about 0.13, arrives unscaled at 0 and 4. So the two
  // lie on either side of the threshold below which a stick counts as at rest.
  vj.Set(alpha, stick(0.1f), stick(0.05f), stick(0.1f), stick(0.08f), -32768, -32768, 0);
  vj.Button(alpha.joystick, 0, true);   // south: the game table's mask of button 5
  vj.Button(alpha.joystick, 11, true);  // d-pad up: button 0
  frame(2);
  ASSERT_TRUE(PadsHasPad(2));
  EXPECT_EQ(f(record(2, 0x10)), 0.0f);
  EXPECT_EQ(f(record(2, 0x14)), 0.0f);
  EXPECT_NEAR(f(record(2, 0)), 0.1f, 1e-3);
  EXPECT_NEAR(f(record(2, 4)), 0.08f, 1e-3);
  // 0x8000 comes from the mask table's entry 5 and 0x0001 from button 0, whose entry in the table
  // is left at zero here.
  EXPECT_EQ(u32(record(2, 0x40)), 0x8001u);
  frame(2);
  // The buttons are still held in the second frame, and now the upper 16 bits show them too. After
  // the first frame that half was still zero.
  EXPECT_EQ(u32(record(2, 0x40)), 0x80018001u);
  std::string key = PadsIdentityKey(2);
  // An empty key is allowed, because a controller need not have an identity. If there is one, it
  // is S or P followed by 16 small hex digits.
  EXPECT_TRUE(key.empty() || std::regex_match(key, std::regex("[SP][0-9a-f]{16}"))) << key;
  EXPECT_EQ(PadsIdentityKey(3), "");

  // Unplugged: said once, and the next controller is taken within a second.
  vj.Unplug(&alpha);
  frame(2);
  // The second frame without a pad checks that the loss is not reported again; the count below
  // expects a single line.
  frame(2);
  EXPECT_FALSE(PadsHasPad(2));
  ASSERT_TRUE(vj.Plug(&beta, "Beta Pad", ""));
  DWORD start = GetTickCount();
  // Polls as the game would, frame by frame, since the search for a new pad happens inside the
  // poll. The limit of 2 s keeps a failure from hanging the test.
  while (!PadsHasPad(2) && GetTickCount() - start < 2000) {
    frame(2);
    Sleep(20);
  }
  EXPECT_TRUE(PadsHasPad(2));
  // One second is the promised wait; the rest allows for the 20 ms steps and a slow machine.
  EXPECT_LE(GetTickCount() - start, 1200u);
  std::vector<std::string> lines = LogSince(marker);
  int disconnected = 0, alphaTaken = 0, betaTaken = 0;
  for (const std::string& l : lines) {
    disconnected += l == "pad of player 3 disconnected";
    // The start and the reason are matched separately, because what the log puts in the brackets
    // between them depends on the pad.
    alphaTaken += l.rfind("pad of player 3: \"Alpha Pad\" (", 0) == 0 && l.find(", the first free one)") != std::string::npos;
    betaTaken += l.rfind("pad of player 3: \"Beta Pad\"", 0) == 0;
  }
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(alphaTaken, 1);
  EXPECT_EQ(betaTaken, 1);

  // By name, player three takes the fix's pad all the same.
  vj.Unplug(&beta);
  frame(2);
  // Part of the pad's name is enough: "Held" finds "Held Pad". A pad chosen by name is taken even
  // though it is open elsewhere, unlike in the search for a free one.
  PadsInstall("Held", true);
  marker = LogMark("pads by name");
  start = GetTickCount();
  while (!PadsHasPad(2) && GetTickCount() - start < 2000) {
    frame(2);
    Sleep(20);
  }
  EXPECT_TRUE(PadsHasPad(2));
  bool byName = false;
  for (const std::string& l : LogSince(marker))
    byName = byName || (l.rfind("pad of player 3: \"Held Pad\"", 0) == 0 && l.find(", chosen by name)") != std::string::npos);
  EXPECT_TRUE(byName);

  // The gamepad is closed before its joystick is unplugged, so nothing still holds the device when
  // it goes.
  vj.CloseGamepad(heldByFix);
  vj.Unplug(&held);
}

// Opening the players pages (the names, every name's statistics and the last game read from the
// players file) with 50 and 200 names, as a ratio to 1 name. Not a test: run with
// --gtest_also_run_disabled_tests --gtest_filter=*BenchOpeningThePages.
TEST(PlusPlayers, DISABLED_BenchOpeningThePages) {
  double base = 0;
  // The single name has to come first: its time becomes the base for the ratios of the other two.
  for (int names : {1, 50, 200}) {
    // Name0 is both player one and a known name and also has a section, yet it must count once, so
    // the number of records equals the number of names.
    std::string ini = "[Names]\r\nP1=Name0\r\nKnown=";
    for (int i = 0; i < names; ++i) ini += (i ? "|Name" : "Name") + std::to_string(i);
    ini += "\r\n";
    for (int i = 0; i < names; ++i) {
      ini += "[Stats.Name" + std::to_string(i) + "]\r\n";
      for (const char* key : {"Levels", "Wins", "Kills", "Assists", "Deaths", "Seconds", "Hero1", "Hero2", "BestKills",
                              "PvpGames", "PvpWins", "PvpKills", "Won_amb02", "Perfect", "Experience"})
        ini += std::string(key) + "=" + std::to_string(i + 3) + "\r\n";
    }
    ini += "[LastGame]\r\nKind=1\r\nLevel=amb02\r\nCount=1\r\nR0=Name0|2|10|3|1\r\n";
    PlayersFolder("plus_bench_pages", "[Players]\r\nEnabled=1\r\n", ini);
    const int runs = 5;
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    for (int r = 0; r < runs; ++r) {
      Pages& pages = PagesGamePages();
      pages.State().actionStamp = 0;
      EXPECT_TRUE(PagesMenuInput(7, true, 0));
      EXPECT_EQ(static_cast<int>(pages.State().records.size()), names);
      // Closed in every round, so that each one opens the pages and reads the file again.
      pages.Close();
    }
    QueryPerformanceCounter(&t1);
    // Ticks divided by the counter's frequency give seconds; times 1000 and divided by the five
    // runs, milliseconds for one opening.
    double ms = static_cast<double>(t1.QuadPart - t0.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart) / runs;
    if (names == 1) base = ms;
    std::printf("bench: opening the pages with %d names: %.2f ms (%.1f x 1 name)\n", names, ms, ms / base);
  }
  PagesGamePages().State().actionStamp = 0;
}

namespace {

// Three players who turn up in every place a name is stored: slots, known names, pads, lineups,
// statistics and the PvpDown keys, which carry the other player's name in small letters. The
// numbers differ, so a sum shows what went into it, for example 5 + 7 = 12 kills for Anna and Bo.
std::string NamesFile() {
  return "[Names]\r\nP1=Anna\r\nP2=Bo\r\nP3=Cy\r\nKnown=Anna|Bo|Cy|Dee\r\n"
         "[PadNames]\r\npad-a=Bo\r\npad-b=Cy\r\n"
         "[Lineup2]\r\nP1=Bo\r\nP2=Anna\r\n[Lineup3]\r\nP1=Cy\r\nP2=Bo\r\nP3=Anna\r\n"
         "[Stats.Anna]\r\nKills=5\r\nBestKills=3\r\nPvpDown.bo=2\r\nPvpDown.cy=1\r\n"
         "[Stats.Bo]\r\nKills=7\r\nBestKills=9\r\nPvpDown.anna=4\r\n"
         "[Stats.Cy]\r\nKills=1\r\nPvpDown.anna=6\r\nPvpDown.bo=3\r\n";
}

}  // namespace

// Every place a name lives changes with it, checked on the file after each operation.
TEST(PlusPlayers, NamesGivenRenamedMergedAndDeletedEverywhere) {
  // Spaces at both ends go, the double space inside stays, and each word gets a capital.
  EXPECT_EQ(PlayersTidyName("  anna  maria "), "Anna  Maria");
  EXPECT_EQ(PlayersTidyName("   "), "");
  // The accented letter is one byte in the Western code page, and it too becomes a capital. The
  // letter after an apostrophe does not start a new word.
  EXPECT_EQ(PlayersTidyName("\xe9mile o'neil"), "\xc9mile O'neil");

  std::string folder = PlayersFolder("plus_names_set", "", NamesFile());
  // folder is captured by reference, so the lambda follows each later assignment to it and reads
  // the newest test folder.
  auto value = [&](const char* section, const char* key) { return Profile(folder, "QuennetPlus_players.ini", section, key); };
  PlayersLoadNames();
  // Player 1 given "bo" while player 2 holds Bo: the spelling changes everywhere, the two swap.
  PlayersSetName(0, "bo");
  EXPECT_STREQ(g_playerNames.slot[0], "bo");
  EXPECT_STREQ(g_playerNames.slot[1], "Anna");
  EXPECT_EQ(value("Names", "P1"), "bo");
  EXPECT_EQ(value("Names", "P2"), "Anna");
  EXPECT_EQ(value("Names", "Known"), "Anna|bo|Cy|Dee");
  EXPECT_EQ(value("Stats.bo", "Kills"), "7");
  EXPECT_EQ(value("PadNames", "pad-a"), "bo");
  EXPECT_EQ(value("Lineup2", "P1"), "bo");

  // anna -> Anna... first the case-only rename keeps every count.
  folder = PlayersFolder("plus_names_case", "", NamesFile());
  PlayersLoadNames();
  PlayersRename("Anna", "anna");
  char sections[512];
  // The ini functions ignore case, so reading [Stats.anna] would succeed under the old spelling as
  // well. The list of section names is the way to see how the section is really written.
  GetPrivateProfileSectionNamesA(sections, sizeof sections, (folder + "\\QuennetPlus_players.ini").c_str());
  bool lower = false;
  // The names stand one after another, each with its own zero, and an empty name ends the list.
  for (const char* p = sections; *p; p += std::strlen(p) + 1) lower |= std::strcmp(p, "Stats.anna") == 0;
  EXPECT_TRUE(lower) << "the section is written under the new spelling";
  EXPECT_EQ(value("Stats.anna", "Kills"), "5");
  EXPECT_EQ(value("Stats.anna", "PvpDown.bo"), "2");
  EXPECT_STREQ(g_playerNames.slot[0], "anna");
  EXPECT_EQ(value("Lineup3", "P3"), "anna");

  // Anna renamed Bo with Bo present: the keyboard's rename asks first; yes merges.
  folder = PlayersFolder("plus_names_merge", "", NamesFile());
  PlayersLoadNames();
  Pages& pages = PagesGamePages();
  pages.State() = PageState();
  // The name being renamed. Together with the typed text it decides whether confirming is a plain
  // rename or needs a question.
  pages.State().actedOn = "Anna";
  pages.OpenKeyboard(kTypeRename, "bo");
  pages.State().typed = "bo";
  pages.State().keyRow = 4;
  pages.State().keyColumn = 2;  // Done
  pages.Action(kActConfirm, 0);
  EXPECT_EQ(pages.State().state, kPageQuestion);
  // "bo" was typed, but the target carries the spelling under which the player is already stored.
  EXPECT_EQ(pages.State().mergeTarget, "Bo");
  EXPECT_EQ(value("Stats.Anna", "Kills"), "5") << "nothing changes before the answer";
  // Anna's counts go into Bo's section: Kills 5 + 7 = 12, BestKills the larger of 3 and 9. Counts
  // between the two would be Bo against himself, so they are dropped. In Cy's section PvpDown.anna
  // 6 and PvpDown.bo 3 become one key with 9.
  EXPECT_TRUE(PlayersMerge("Anna", "Bo"));
  EXPECT_EQ(value("Stats.Anna", "Kills"), "<none>");
  EXPECT_EQ(value("Stats.Bo", "Kills"), "12");
  EXPECT_EQ(value("Stats.Bo", "BestKills"), "9");
  EXPECT_EQ(value("Stats.Bo", "PvpDown.anna"), "<none>");
  EXPECT_EQ(value("Stats.Bo", "PvpDown.bo"), "<none>");
  EXPECT_EQ(value("Stats.Bo", "PvpDown.cy"), "1");
  EXPECT_EQ(value("Stats.Cy", "PvpDown.anna"), "<none>");
  EXPECT_EQ(value("Stats.Cy", "PvpDown.bo"), "9");
  EXPECT_STREQ(g_playerNames.slot[0], "") << "Bo is held by player 2";
  EXPECT_STREQ(g_playerNames.slot[1], "Bo");
  EXPECT_EQ(value("Names", "Known"), "Bo|Cy|Dee");
  EXPECT_EQ(value("Lineup2", "P2"), "Bo");
  pages.State() = PageState();

  // Deleting Bo: its PvpDown keys everywhere, a guest in every lineup, its slot emptied.
  folder = PlayersFolder("plus_names_delete", "", NamesFile());
  PlayersLoadNames();
  EXPECT_TRUE(PlayersDeleteName("Bo"));
  EXPECT_EQ(value("Stats.Bo", "Kills"), "<none>");
  EXPECT_EQ(value("Stats.Anna", "PvpDown.bo"), "<none>");
  EXPECT_EQ(value("Stats.Cy", "PvpDown.bo"), "<none>");
  EXPECT_EQ(value("Stats.Cy", "PvpDown.anna"), "6");
  EXPECT_EQ(value("Lineup2", "P1"), "");
  EXPECT_EQ(value("Lineup3", "P2"), "");
  EXPECT_EQ(value("PadNames", "pad-a"), "<none>");
  EXPECT_EQ(value("Names", "P2"), "");
  EXPECT_EQ(value("Names", "Known"), "Anna|Cy|Dee");
}

// A players file that can't be written while merging keeps both sections; a Known of 10,000
// characters and 200 names are read whole.
TEST(PlusPlayers, NamesOnAFileThatFailsOrIsLarge) {
  std::string marker = LogMark("merge read-only");
  std::string folder = PlayersFolder("plus_names_readonly", "", NamesFile());
  std::string file = folder + "\\QuennetPlus_players.ini";
  PlayersLoadNames();
  // Held open by another program that lets others read it only.
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The open handle shares reading only, so the merged section can't be written. The merge must
  // report this and leave all three sections as they were; had Anna's section gone first, her
  // counts would be lost.
  EXPECT_FALSE(PlayersMerge("Anna", "Bo"));
  // Released before the checks, which then read a file no one else holds.
  CloseHandle(held);
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Anna", "Kills"), "5");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Bo", "Kills"), "7");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.Cy", "PvpDown.anna"), "6");
  bool logged = false;
  for (const std::string& l : LogSince(marker))
    logged |= l.rfind("players: the merged statistics of \"Bo\" could NOT be written", 0) == 0;
  EXPECT_TRUE(logged);

  std::string known = "Anna";
  // Makes 1851 short names besides Anna, which is why more than 1500 are expected below.
  for (int i = 0; known.size() < 10000; ++i) known += "|N" + std::to_string(i);
  std::string ini = "[Names]\r\nP1=Averylongname\r\nP2=A|B\r\nKnown=" + known + "\r\n";
  for (int i = 0; i < 200; ++i) ini += "[Stats.S" + std::to_string(i) + "]\r\nKills=" + std::to_string(i) + "\r\n";
  folder = PlayersFolder("plus_names_large", "", ini);
  PlayersLoadNames();
  EXPECT_GT(g_playerNames.known.size(), 1500u);
  // The last name is compared in full: a list cut by a buffer would end in an earlier name or in
  // half of one.
  EXPECT_EQ(g_playerNames.known.back(), known.substr(known.rfind('|') + 1));
  EXPECT_EQ(PlayersListNames().size(), 200u);
  // "Averylongname" has 13 characters, one more than a name may have.
  EXPECT_STREQ(g_playerNames.slot[0], "");
  PlayersSetName(0, "Zed");
  EXPECT_EQ(Profile(folder, "QuennetPlus_players.ini", "Stats.S199", "Kills"), "199");
  char value[16];
  // The small buffer cuts the value to 15 characters, so only the start of the list is compared
  // here.
  GetPrivateProfileStringA("Names", "Known", "", value, sizeof value, (folder + "\\QuennetPlus_players.ini").c_str());
  EXPECT_EQ(std::string(value), known.substr(0, 15)) << "the known names are written back whole";

  // More players than the first read holds (25 KB of section names): every one is listed.
  std::string many;
  for (int i = 0; i < 1500; ++i) many += "[Stats.Player" + std::to_string(i) + "]\r\nKills=1\r\n";
  PlayersFolder("plus_names_many", "", many);
  const std::vector<std::string> listed = PlayersListNames();
  EXPECT_EQ(listed.size(), 1500u);
  // Finds the last section of the file exactly once: neither lost at the end of a first read that
  // was too small nor listed twice after a second one.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Player1499"), 1);
  // The names are global, so they are emptied for the tests that follow.
  g_playerNames = PlayerNames();
}

// Who is playing on a players file: the proposal from [Lineup<n>] and the slots, the new-name
// row that opens the keyboard, the lineup saved with no name held twice, and the multiplayer
// settings with their ranges.
TEST(PlusPlayers, WhoIsPlayingProposesSavesAndReadsTheMultiplayerSettings) {
  std::string folder = PlayersFolder("plus_who", "[Multiplayer]\r\nMode=-1\r\n[PvP]\r\nRounds=4\r\nTime=4\r\nLives=9\r\n",
                                     "[Names]\r\nP1=Cy\r\nP2=Bo\r\nP3=Anna\r\nKnown=Anna|Bo|Cy\r\n"
                                     "[Lineup2]\r\nP1=Anna\r\n");
  auto value = [&](const char* section, const char* key) { return Profile(folder, "QuennetPlus_players.ini", section, key); };
  Pages& pages = PagesGamePages();
  pages.State() = PageState();
  ASSERT_TRUE(PlayersAskWhoIsPlaying(2));
  // A reference to the page's own state. Later calls change it in place, so s shows the current
  // values without being fetched again.
  PageState& s = pages.State();
  EXPECT_EQ(s.state, kPageWhoIsPlaying);
  EXPECT_EQ(s.lineup[0], "Anna");
  EXPECT_EQ(s.lineup[1], "Bo") << "player 2's own name, known and not Anna";
  EXPECT_EQ(s.whoRow, 2);
  // A new-name row opens the keyboard and writes nothing.
  s.lineup[1] = kNewNameEntry;
  PlayersSaveLineup();
  EXPECT_EQ(s.state, kPageKeyboard);
  EXPECT_EQ(value("Lineup2", "P2"), "<none>");
  EXPECT_FALSE(PlayersTakeLineupConfirmed());
  // Saved: player 1 takes Anna from player 3's slot, which is emptied.
  s.state = kPageWhoIsPlaying;
  // Puts the state back to before the keyboard was opened, so that the same page can be saved
  // again, this time with a name in place of the new-name row.
  s.typingForWhoIsPlaying = false;
  s.lineup[1] = "Cy";
  PlayersSaveLineup();
  EXPECT_EQ(s.state, kPageClosed);
  EXPECT_TRUE(PlayersTakeLineupConfirmed());
  // The confirmation is handed out once; asking clears it, so one saved lineup can't start two
  // games.
  EXPECT_FALSE(PlayersTakeLineupConfirmed());
  EXPECT_EQ(value("Lineup2", "P1"), "Anna");
  EXPECT_EQ(value("Lineup2", "P2"), "Cy");
  EXPECT_EQ(value("Names", "P1"), "Anna");
  EXPECT_EQ(value("Names", "P2"), "Cy");
  // Anna was player three and is now player one. A name may be held by one slot only, so the old
  // one is emptied.
  EXPECT_EQ(value("Names", "P3"), "");
  MultiplayerChoice choice = {};
  EXPECT_FALSE(PlayersGetMultiplayerChoice(&choice)) << "not opened as the multiplayer page";

  // Mode -1 reads as 2 (teams: four players), Rounds 4 as 1, Time 4 as 3, Lives 9 as 2.
  ASSERT_TRUE(PlayersOpenMultiplayerPage());
  // Teams need four players, so the page asks for four even though the last lineup was for two.
  EXPECT_EQ(s.whoCount, 4);
  EXPECT_EQ(s.whoRow, 20);
  // Values outside their range are replaced when read, not passed on: the four settings in the ini
  // are all invalid, and the choice still holds usable numbers.
  ASSERT_TRUE(PlayersGetMultiplayerChoice(&choice));
  EXPECT_EQ(choice.players, 4);
  EXPECT_TRUE(choice.versus);
  EXPECT_TRUE(choice.teams);
  EXPECT_EQ(choice.rounds, 1);
  EXPECT_EQ(choice.minutes, 3);
  EXPECT_EQ(choice.lives, 2);
  EXPECT_EQ(choice.team1, 12);
  pages.State() = PageState();
  g_playerNames = PlayerNames();
}

// Keys into characters under the user's layout with Shift, Caps Lock, Ctrl and AltGr as the
// system holds them.
TEST(PlusPages, KeysGiveTheLayoutsCharacters) {
  // Sends the key into the system's input as if it were typed, with the scan code belonging to it.
  // The state is shared by the whole desktop, so each key pressed down must be released again.
  auto press = [](BYTE vk, bool down) { keybd_event(vk, static_cast<BYTE>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)), down ? 0 : KEYEVENTF_KEYUP, 0); };
  // A thread's view of the keyboard changes as it takes messages from its queue. Five rounds of
  // emptying the queue and waiting 20 ms give the input time to arrive before a key is translated.
  auto settle = [] {
    MSG m;
    for (int i = 0; i < 5; ++i) {
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      Sleep(20);
    }
  };
  // Keyboard input goes to the foreground window's thread, so the test needs a visible window of
  // its own in front.
  HWND window = CreateWindowExA(0, "STATIC", "keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  SetForegroundWindow(window);
  settle();
  EXPECT_EQ(PagesKeyToChar('A'), 'a');
  press(VK_SHIFT, true);
  settle();
  EXPECT_EQ(PagesKeyToChar('A'), 'A');
  press(VK_SHIFT, false);
  press(VK_CONTROL, true);
  settle();
  EXPECT_EQ(PagesKeyToChar('C'), 0) << "a shortcut";
  press(VK_CONTROL, false);
  settle();
  // A function key has no character, and 0 stands for that.
  EXPECT_EQ(PagesKeyToChar(VK_F5), 0);
  EXPECT_EQ(PagesKeyToChar('1'), '1');

  // Caps Lock on: a letter in capitals.
  press(VK_CAPITAL, true);
  press(VK_CAPITAL, false);
  settle();
  // The low bit of GetKeyState is the toggle state. The check is skipped where Caps Lock did not
  // switch on, and where it did, it is switched off again so that the desktop is left as it was
  // found.
  if (GetKeyState(VK_CAPITAL) & 1) {
    EXPECT_EQ(PagesKeyToChar('A'), 'A');
    press(VK_CAPITAL, true);
    press(VK_CAPITAL, false);
    settle();
  }
  // A German layout: AltGr+Q gives "@", which a name refuses.
  HKL german = LoadKeyboardLayoutA("00000407", KLF_ACTIVATE);
  // AltGr is Ctrl and Alt held together. Ctrl alone gave 0 above, so the two cases have to be kept
  // apart.
  press(VK_CONTROL, true);
  press(VK_MENU, true);
  settle();
  // Translated while both keys are down and checked only after they are released, so a failing
  // check can't leave them pressed.
  char at = PagesKeyToChar('Q');
  press(VK_MENU, false);
  press(VK_CONTROL, false);
  settle();
  // Wine 8 keeps the X server's layout: the check runs where the German layout loads.
  if (LOWORD(reinterpret_cast<uintptr_t>(german)) == 0x0407) {
    EXPECT_EQ(at, '@');
    std::string name = "Bo";
    EXPECT_FALSE(PagesNameEntryAppend(name, at));
  }
  DestroyWindow(window);
}
