// Changing the game in memory: readability test, protected writes, checked sites, detours with
// their stubs in one code page, call and jump rewrites, and import-slot replacement.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The whole range is committed memory without PAGE_NOACCESS or PAGE_GUARD, within one region.
bool PatchIsReadable(const void* address, size_t length);
inline bool PatchIsReadable(uintptr_t address, size_t length) {
  return PatchIsReadable(reinterpret_cast<const void*>(address), length);
}

// A text that ends within `max` characters, all of them readable: every scan of it stays inside
// what was checked.
bool PatchIsReadableText(const char* text, size_t max);

// The file name (without folder) of the module that holds `address` and the offset in it;
// false (name "?", offset the address) when no module holds it.
bool ModuleOfAddress(const void* address, char* name, DWORD size, uintptr_t* offset);

// Makes the range writable, copies, restores the protection and flushes the instruction cache.
bool PatchWrite(void* destination, const void* source, size_t length);
inline bool PatchWrite(uintptr_t destination, const void* source, size_t length) {
  return PatchWrite(reinterpret_cast<void*>(destination), source, length);
}

// Several writes, all or none: every range is made writable first, and when one can't be, the
// ranges already changed get their protection back and nothing is written.
struct PatchPiece {
  uintptr_t destination;
  const void* source;
  size_t length;
};
constexpr size_t kPatchPiecesMax = 8;
bool PatchWriteAll(const PatchPiece* pieces, size_t count);

// Readable and holding exactly these bytes.
bool PatchMatches(uintptr_t address, const void* expected, size_t length);

// Writes `bytes` at address + offset only when the `expected` bytes stand at address.
bool PatchChecked(uintptr_t address, const void* expected, size_t length, size_t offset, const void* bytes,
                  size_t count);

// The page that holds the fix's stubs: allocated on first use, filled with int3, never freed,
// sealed (execute-read, no more stubs) at the end of start-up.
constexpr size_t kCodePageSize = 4096;
struct CodePage {
  uint8_t* page = nullptr;
  uint32_t used = 0;
  bool sealed = false;
};
extern CodePage g_codePage;

void* CodePageAlloc(CodePage* page, size_t size);  // size rounded up to 16; null when sealed or full
bool CodePageSeal(CodePage* page);                 // false when the protection could not be changed
void* PatchAllocCode(size_t size);                 // from g_codePage

// A detour: the site's first `length` bytes (at least 5, position-independent, checked against
// `expected`) move into a stub that saves all registers and flags, calls `handler`, restores
// them, runs the moved bytes and jumps back; the site gets a jump to the stub (and nops).
enum class DetourResult { Written, NotRecognised, NoMemory, WriteFailed };
constexpr size_t kDetourStubSize = 64;
DetourResult PatchDetour(uintptr_t site, const uint8_t* expected, size_t length, void (*handler)(),
                         CodePage* page = &g_codePage, void** stub = nullptr);

// Rewrites the 5-byte call at `site` (which must call `expectedTarget`) to call `target`.
bool PatchCall(uintptr_t site, uintptr_t expectedTarget, const void* target);
// Replaces the `length` expected bytes at `site` (at least 5) by a jump to `target` and nops.
bool PatchJump(uintptr_t site, const uint8_t* expected, size_t length, const void* target);

// Replaces the import slot of `function` (by name, case-sensitive) from `module` (ignoring case)
// in the process's main module; returns the previous pointer, or null when not found.
void* PatchImport(const char* module, const char* function, void* replacement);
// The same in a given loaded image.
void* PatchImportIn(HMODULE image, const char* module, const char* function, void* replacement);
