// Patching primitives on memory of the test process: readability, protected writes, checked
// sites, the code page, detours, call and jump rewrites, and import slots by module and name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "movies.h"
#include "patch.h"
#include "standin/pe_image.h"

namespace {

// A page of memory with the given protection (allocated read-write, then changed).
struct Page {
  explicit Page(DWORD protect, DWORD type = MEM_COMMIT) {
    p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | type, type == MEM_COMMIT ? PAGE_READWRITE : PAGE_NOACCESS));
    if (type == MEM_COMMIT) {
      std::memset(p, 0xAB, 4096);
      DWORD old;
      VirtualProtect(p, 4096, protect, &old);
    }
  }
  ~Page() { VirtualFree(p, 0, MEM_RELEASE); }
  uintptr_t at(size_t offset) const { return reinterpret_cast<uintptr_t>(p) + offset; }
  DWORD Protection() const {
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(p, &info, sizeof info);
    return info.Protect;
  }
  uint8_t* p;
};

volatile LONG g_handlerCalls = 0;

// Clobbers every register the compiler may use, as a handler may.
extern "C" void DetourHandler() {
  InterlockedIncrement(&g_handlerCalls);
  asm volatile("movl $0x11111111, %%eax\n movl $0x22222222, %%ecx\n movl $0x33333333, %%edx\n"
               "movl $0x44444444, %%ebx\n movl $0x55555555, %%esi\n movl $0x66666666, %%edi\n"
               "addl $0, %%eax\n" ::: "eax", "ecx", "edx", "ebx", "esi", "edi", "cc", "memory");
}

// A real function with the game's frame-function prologue: returns its argument times three
// plus ebx (which the caller sets); keeps ebp and ebx.
const uint8_t kFunction[] = {
    0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8,  // push ebp; mov ebp,esp; and esp,-8
    0x8B, 0x45, 0x08,                    // mov eax,[ebp+8]
    0x8D, 0x04, 0x40,                    // lea eax,[eax+eax*2]
    0x03, 0xC3,                          // add eax,ebx
    0x8B, 0xE5, 0x5D, 0xC3,              // mov esp,ebp; pop ebp; ret
};

int CallWithEbx(uintptr_t function, int argument, int ebx) {
  int result;
  asm volatile("pushl %%ebx\n movl %%ecx, %%ebx\n pushl %%edi\n call *%%esi\n addl $4, %%esp\n popl %%ebx\n"
               : "=a"(result), "+c"(ebx)
               : "S"(function), "D"(argument)
               : "edx", "cc", "memory");
  return result;
}

int TargetA() { return 1; }
int TargetB() { return 2; }

}  // namespace

TEST(Patch, IsReadable) {
  Page rw(PAGE_READWRITE), ro(PAGE_READONLY), rx(PAGE_EXECUTE_READ), none(PAGE_NOACCESS),
      guard(PAGE_READWRITE | PAGE_GUARD), reserved(0, MEM_RESERVE);
  struct Case {
    const char* what;
    const void* address;
    size_t length;
    bool expected;
  };
  const Case cases[] = {
      {"read-write", rw.p, 4096, true},
      {"read-only", ro.p + 100, 16, true},
      {"execute-read", rx.p, 6, true},
      {"no access", none.p, 4, false},
      {"guard page", guard.p, 4, false},
      {"reserved only", reserved.p, 4, false},
      {"past the end of its region", rw.p + 4090, 16, false},
      {"null", nullptr, 4, false},
      {"wraps around", reinterpret_cast<void*>(~uintptr_t{0} - 2), 16, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PatchIsReadable(c.address, c.length), c.expected) << c.what;
}

TEST(Patch, ReadableTextsEndWithinTheirLimit) {
  // Two pages, the second without access: texts that end right before it, and one that doesn't.
  auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old);
  char* unended = pages + 4096 - MAX_PATH;  // MAX_PATH readable characters, no end among them
  std::memset(unended, 'a', MAX_PATH);
  std::memcpy(unended + MAX_PATH - 10, "\\movie.bik", 10);  // its end would lie past the page
  char* ended = pages + 100;
  std::memset(ended, 'b', MAX_PATH - 1);
  ended[MAX_PATH - 1] = 0;
  struct Case {
    const char* what;
    const char* text;
    size_t max;
    bool expected;
  };
  const Case cases[] = {
      {"259 characters and the end", ended, MAX_PATH, true},
      {"one character too many for the limit", ended, MAX_PATH - 1, false},
      {"no end within the limit", unended, MAX_PATH, false},
      {"empty", "", MAX_PATH, true},
      {"no access", pages + 4096, MAX_PATH, false},
      {"null", nullptr, MAX_PATH, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PatchIsReadableText(c.text, c.max), c.expected) << c.what;

  // A movie path without its end within MAX_PATH is not read on: an unknown movie, no fault.
  EXPECT_EQ(MoviesOnOpen(unended), unended);
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(Patch, WriteRestoresProtectionAndFailsCleanly) {
  Page rx(PAGE_EXECUTE_READ);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(PatchWrite(rx.p + 10, bytes, 3));
  EXPECT_EQ(std::memcmp(rx.p + 10, bytes, 3), 0);
  EXPECT_EQ(rx.p[13], 0xAB);
  EXPECT_EQ(rx.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));
  Page reserved(0, MEM_RESERVE);
  EXPECT_FALSE(PatchWrite(reserved.p, bytes, 3));
}

TEST(Patch, CheckedSitesWriteOnlyOnAnExactMatch) {
  Page code(PAGE_EXECUTE_READ);
  const uint8_t site[] = {0x89, 0x1D, 0x2C, 0xB2, 0x8C, 0x00, 0x5F, 0x6A, 0x32};
  PatchWrite(code.p, site, sizeof site);
  const uint8_t zero = 0;
  struct Case {
    const char* what;
    size_t wrongByte;  // index of a byte that differs, or 99
    bool written;
  };
  const Case cases[] = {{"match", 99, true}, {"first byte differs", 0, false}, {"last byte differs", 8, false}};
  for (const Case& c : cases) {
    PatchWrite(code.p, site, sizeof site);
    if (c.wrongByte < sizeof site) {
      uint8_t b = site[c.wrongByte] ^ 1;
      PatchWrite(code.at(c.wrongByte), &b, 1);
    }
    std::vector<uint8_t> before(code.p, code.p + 16);
    bool ok = PatchChecked(code.at(0), site, sizeof site, 8, &zero, 1);
    EXPECT_EQ(ok, c.written) << c.what;
    std::vector<uint8_t> expected = before;
    if (c.written) expected[8] = 0;
    EXPECT_EQ(std::vector<uint8_t>(code.p, code.p + 16), expected) << c.what;
  }
  Page none(PAGE_NOACCESS);
  EXPECT_FALSE(PatchChecked(none.at(0), site, sizeof site, 8, &zero, 1));
  EXPECT_FALSE(PatchMatches(none.at(0), site, sizeof site));
}

TEST(Patch, WriteAllWritesEveryPieceOrNone) {
  Page a(PAGE_EXECUTE_READ), b(PAGE_EXECUTE_READ);
  const uint8_t nop4[4] = {0x0F, 0x1F, 0x40, 0x00};
  // Two pieces in one page and one in another: all written, protections back.
  PatchPiece pieces[3] = {{a.at(5), nop4, 4}, {a.at(4094), nop4, 2}, {b.at(0), nop4, 4}};
  ASSERT_TRUE(PatchWriteAll(pieces, 3));
  EXPECT_EQ(std::memcmp(a.p + 5, nop4, 4), 0);
  EXPECT_EQ(std::memcmp(a.p + 4094, nop4, 2), 0);
  EXPECT_EQ(std::memcmp(b.p, nop4, 4), 0);
  EXPECT_EQ(a.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(b.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));

  // The second of three can't be made writable: nothing is written, not even the first.
  Page c(PAGE_EXECUTE_READ), reserved(0, MEM_RESERVE), d(PAGE_EXECUTE_READ);
  PatchPiece failing[3] = {{c.at(8), nop4, 4}, {reinterpret_cast<uintptr_t>(reserved.p), nop4, 4}, {d.at(8), nop4, 4}};
  EXPECT_FALSE(PatchWriteAll(failing, 3));
  EXPECT_EQ(c.p[8], 0xAB);
  EXPECT_EQ(d.p[8], 0xAB);
  EXPECT_EQ(c.Protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_FALSE(PatchWriteAll(failing, kPatchPiecesMax + 1));
}

TEST(Patch, CodePageRoundsFillsAndSeals) {
  CodePage page;
  auto* a = static_cast<uint8_t*>(CodePageAlloc(&page, 65));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(page.used, 80u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(page.page[i], 0xCC);
  auto* b = static_cast<uint8_t*>(CodePageAlloc(&page, 16));
  EXPECT_EQ(b, a + 80);
  EXPECT_EQ(CodePageAlloc(&page, 4097), nullptr);
  EXPECT_EQ(CodePageAlloc(&page, 4096 - 96 + 1), nullptr);  // would pass byte 4096
  EXPECT_NE(CodePageAlloc(&page, 4096 - 96 - 64), nullptr);  // a smaller one still fits
  EXPECT_NE(CodePageAlloc(&page, 64), nullptr);              // exactly to the end
  EXPECT_EQ(page.used, 4096u);
  EXPECT_EQ(CodePageAlloc(&page, 1), nullptr);
  EXPECT_TRUE(CodePageSeal(&page));
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(page.page, &info, sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  CodePage empty;
  EXPECT_TRUE(CodePageSeal(&empty));
  EXPECT_EQ(CodePageAlloc(&empty, 16), nullptr);
}

TEST(Patch, DetourRunsTheHandlerAndTheFunctionUnchanged) {
  Page code(PAGE_EXECUTE_READ);
  PatchWrite(code.p, kFunction, sizeof kFunction);
  uintptr_t fn = code.at(0);
  ASSERT_EQ(CallWithEbx(fn, 5, 100), 115);

  CodePage page;
  void* stub = nullptr;
  ASSERT_EQ(PatchDetour(fn, kFunction, 6, &DetourHandler, &page, &stub), DetourResult::Written);
  // The site: a jump to the stub and a nop.
  EXPECT_EQ(code.p[0], 0xE9);
  EXPECT_EQ(fn + 5 + *reinterpret_cast<int32_t*>(code.p + 1), reinterpret_cast<uintptr_t>(stub));
  EXPECT_EQ(code.p[5], 0x90);
  // The stub: save, call, restore, the moved bytes, back to the seventh byte.
  auto* s = static_cast<uint8_t*>(stub);
  uintptr_t sa = reinterpret_cast<uintptr_t>(stub);
  EXPECT_EQ(s[0], 0x60);
  EXPECT_EQ(s[1], 0x9C);
  EXPECT_EQ(s[2], 0xE8);
  EXPECT_EQ(sa + 7 + *reinterpret_cast<int32_t*>(s + 3), reinterpret_cast<uintptr_t>(&DetourHandler));
  EXPECT_EQ(s[7], 0x9D);
  EXPECT_EQ(s[8], 0x61);
  EXPECT_EQ(std::memcmp(s + 9, kFunction, 6), 0);
  EXPECT_EQ(s[15], 0xE9);
  EXPECT_EQ(sa + 20 + *reinterpret_cast<int32_t*>(s + 16), fn + 6);
  EXPECT_EQ(s[20], 0xCC);

  g_handlerCalls = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CallWithEbx(fn, 7 + i, 1000), 1021 + 3 * i);
  EXPECT_EQ(g_handlerCalls, 3);

  // Already detoured: the bytes no longer match, nothing changes.
  std::vector<uint8_t> now(code.p, code.p + 32);
  EXPECT_EQ(PatchDetour(fn, kFunction, 6, &DetourHandler, &page), DetourResult::NotRecognised);
  EXPECT_EQ(std::vector<uint8_t>(code.p, code.p + 32), now);
}

TEST(Patch, DetourWithoutCodeMemoryLeavesTheSite) {
  Page code(PAGE_EXECUTE_READ);
  PatchWrite(code.p, kFunction, sizeof kFunction);
  CodePage sealed;
  CodePageSeal(&sealed);
  EXPECT_EQ(PatchDetour(code.at(0), kFunction, 6, &DetourHandler, &sealed), DetourResult::NoMemory);
  EXPECT_EQ(std::memcmp(code.p, kFunction, sizeof kFunction), 0);
  EXPECT_EQ(CallWithEbx(code.at(0), 2, 0), 6);
}

TEST(Patch, CallAndJumpRewrites) {
  Page code(PAGE_EXECUTE_READ);
  // call TargetA; ret
  uint8_t call[6] = {0xE8, 0, 0, 0, 0, 0xC3};
  int32_t rel = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&TargetA) - (code.at(0) + 5));
  std::memcpy(call + 1, &rel, 4);
  PatchWrite(code.p, call, sizeof call);
  auto run = [&] { return reinterpret_cast<int (*)()>(code.p)(); };
  ASSERT_EQ(run(), 1);
  EXPECT_FALSE(PatchCall(code.at(0), reinterpret_cast<uintptr_t>(&TargetB), reinterpret_cast<void*>(&TargetA)));
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(PatchCall(code.at(0), reinterpret_cast<uintptr_t>(&TargetA), reinterpret_cast<void*>(&TargetB)));
  EXPECT_EQ(run(), 2);
  EXPECT_FALSE(PatchCall(code.at(1), reinterpret_cast<uintptr_t>(&TargetB), reinterpret_cast<void*>(&TargetA)));

  // mov eax,1; ret; padding -> a jump to TargetB over 7 bytes, the rest nops.
  const uint8_t body[7] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x90};
  PatchWrite(code.at(64), body, sizeof body);
  auto run2 = [&] { return reinterpret_cast<int (*)()>(code.p + 64)(); };
  ASSERT_EQ(run2(), 1);
  uint8_t wrong[7];
  std::memcpy(wrong, body, 7);
  wrong[6] = 0xCC;
  EXPECT_FALSE(PatchJump(code.at(64), wrong, 7, reinterpret_cast<void*>(&TargetB)));
  EXPECT_EQ(std::memcmp(code.p + 64, body, 7), 0);
  EXPECT_TRUE(PatchJump(code.at(64), body, 7, reinterpret_cast<void*>(&TargetB)));
  EXPECT_EQ(code.p[64], 0xE9);
  EXPECT_EQ(code.p[69], 0x90);
  EXPECT_EQ(code.p[70], 0x90);
  EXPECT_EQ(run2(), 2);
}

namespace {

// An image laid out in memory as the loader would (imports left unbound).
struct MappedImage {
  explicit MappedImage(PeBuilder& pe, uint32_t entry) {
    pe.File(0x12345678, entry, 2);
    const std::vector<uint8_t>& image = pe.image();
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, image.size(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    std::memcpy(base, image.data(), image.size());
    DWORD old;
    VirtualProtect(base, image.size(), PAGE_READONLY, &old);  // slots are made writable only to patch
  }
  ~MappedImage() { VirtualFree(base, 0, MEM_RELEASE); }
  HMODULE module() const { return reinterpret_cast<HMODULE>(base); }
  uint32_t Slot(uint32_t address) const { return *reinterpret_cast<uint32_t*>(base + (address - 0x10000000)); }
  uint8_t* base;
};

}  // namespace

TEST(Patch, ImportSlotsByModuleAndName) {
  // Built at 0x10000000 and mapped wherever; addresses below are relative to that base.
  PeBuilder pe(0x10000000, 0x4000);
  pe.AddSection(".text", 0x10001000, 0x1000, 0x200, kPeCode);
  pe.AddSection(".rdata", 0x10002000, 0x2000, 0x2000, kPeReadOnly);
  std::vector<PeImport> imports = {
      {"probe.dll", {{"", 7}, {"Alpha"}, {"Beta"}}, 0x10002000},
      {"PROBE.dll", {{"Gamma"}}, 0x10002020},  // a second descriptor of the same module
      {"old.dll", {{"Delta"}}, 0x10002040, false},  // no lookup table: names read from the slots
  };
  pe.AddImports(0x10002100, imports);
  MappedImage m(pe, 0x10001000);
  void* fake = reinterpret_cast<void*>(0x0BADF00D);

  struct Case {
    const char* module;
    const char* function;
    uint32_t slot;  // 0: not found
  };
  const Case cases[] = {
      {"PROBE.DLL", "Alpha", 0x10002004},  // module name ignoring case
      {"probe.dll", "Beta", 0x10002008},
      {"probe.dll", "alpha", 0},           // function name is exact
      {"probe.dll", "Gamma", 0},           // only the first descriptor of a module is searched
      {"other.dll", "Alpha", 0},
      {"probe.dll", "", 0},                // the ordinal entry has no name
      {"old.dll", "Delta", 0x10002040},
  };
  for (const Case& c : cases) {
    uint32_t before = c.slot ? m.Slot(c.slot) : 0;
    void* previous = PatchImportIn(m.module(), c.module, c.function, fake);
    if (!c.slot) {
      EXPECT_EQ(previous, nullptr) << c.module << "!" << c.function;
      continue;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(previous), before) << c.module << "!" << c.function;
    EXPECT_EQ(m.Slot(c.slot), 0x0BADF00Du) << c.module << "!" << c.function;
  }
  // The slots' protection is back.
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(m.base + 0x2004, &info, sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));

  // Names and tables outside the image are not followed.
  {
    PeBuilder bad(0x10000000, 0x4000);
    bad.AddSection(".text", 0x10001000, 0x1000, 0x200, kPeCode);
    bad.AddSection(".rdata", 0x10002000, 0x2000, 0x2000, kPeReadOnly);
    bad.AddImports(0x10002100, {{"probe.dll", {{"Alpha"}}, 0x10002000}, {"next.dll", {{"Beta"}}, 0x10002010}});
    bad.Put32(0x10002100 + 12, 0x7FFFFFF0);       // the first descriptor's name
    bad.Put32(0x10002100 + 20 + 0, 0x00FFFF00);   // the second one's lookup table
    MappedImage broken(bad, 0x10001000);
    EXPECT_EQ(PatchImportIn(broken.module(), "probe.dll", "Alpha", fake), nullptr);
    EXPECT_EQ(PatchImportIn(broken.module(), "next.dll", "Beta", fake), nullptr);
  }

  // An image without an import directory.
  PeBuilder bare(0x10000000, 0x2000);
  bare.AddSection(".text", 0x10001000, 0x1000, 0x200, kPeCode);
  MappedImage b(bare, 0x10001000);
  EXPECT_EQ(PatchImportIn(b.module(), "probe.dll", "Alpha", fake), nullptr);
}

namespace {
DWORD WINAPI FakeTickCount() { return 0xFEEDFACE; }
// A call through this program's import slot, read afresh each time.
__attribute__((noinline)) DWORD TickThroughImport() { return GetTickCount(); }
}  // namespace

TEST(Patch, ImportSlotOfTheMainModule) {
  void* real = PatchImport("kernel32.DLL", "GetTickCount", reinterpret_cast<void*>(&FakeTickCount));
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(TickThroughImport(), 0xFEEDFACEu);
  EXPECT_EQ(PatchImport("KERNEL32.dll", "GetTickCount", real), reinterpret_cast<void*>(&FakeTickCount));
  EXPECT_NE(TickThroughImport(), 0xFEEDFACEu);
  EXPECT_EQ(PatchImport("KERNEL32.dll", "gettickcount", real), nullptr);
}
