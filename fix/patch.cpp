/*
 * Changes the running process at three levels: raw memory, code and import tables. The code
 * rewrites first compare the bytes at the site with what the caller expects, then write through
 * PatchWrite, so an unknown site stays untouched. Detour stubs are cut from a code page that only
 * grows, so PatchDetour has to run before CodePageSeal. Import replacement touches no code: it
 * walks the PE headers of a loaded image and swaps one pointer.
 */
#include "patch.h"

#include <cstring>

#include "x86_code.h"

CodePage g_codePage;

bool PatchIsReadable(const void* address, size_t length) {
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  // Refuses an empty range and one that wraps past the top of the address space; the end
  // comparison below relies on a sum that has not wrapped.
  if (length == 0 || start + length < start) return false;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0) return false;
  if (info.State != MEM_COMMIT) return false;
  if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
  // RegionSize counts from the page that holds the address, not from the address itself. With a
  // region of 0x1000 bytes at 0x401000, 0x20 bytes at 0x401FF0 would end at 0x402010, past
  // 0x402000, and are refused even if the next region is readable.
  uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  return end >= start + length;
}

bool PatchIsReadableText(const char* text, size_t max) {
  // IsBadStringPtrA also passes `max` readable characters without an end: those are not a text.
  return text && max && !IsBadStringPtrA(text, max) && strnlen(text, max) < max;
}

bool ModuleOfAddress(const void* address, char* name, DWORD size, uintptr_t* offset) {
  // The failure answer is stored first, so each early return below leaves a usable name and
  // offset.
  lstrcpynA(name, "?", size);
  *offset = reinterpret_cast<uintptr_t>(address);
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module) ||
      !module)
    return false;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A path that doesn't fit returns the buffer size, so n == MAX_PATH means a cut path whose last
  // part can't be relied on.
  if (n == 0 || n >= MAX_PATH) return false;
  const char* base = std::strrchr(path, '\\');
  base = base ? base + 1 : path;
  lstrcpynA(name, base, size);
  *offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
  return true;
}

bool PatchWrite(void* destination, const void* source, size_t length) {
  DWORD old = 0;
  // Execute stays allowed while the range is writable, because other code on the same pages may
  // run meanwhile.
  if (!VirtualProtect(destination, length, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(destination, source, length);
  // VirtualProtect fails without a place for the old protection, even when nobody needs it.
  DWORD ignored = 0;
  VirtualProtect(destination, length, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), destination, length);
  return true;
}

bool PatchWriteAll(const PatchPiece* pieces, size_t count) {
  // The first protections are kept in a fixed array, which sets this limit.
  if (count > kPatchPiecesMax) return false;
  DWORD old[kPatchPiecesMax];
  size_t opened = 0;
  // Afterwards `opened` is the number of ranges whose protection changed. If the third of four
  // fails it is 2, and only pieces 1 and 0 are restored below.
  for (; opened < count; ++opened) {
    if (!VirtualProtect(reinterpret_cast<void*>(pieces[opened].destination), pieces[opened].length,
                        PAGE_EXECUTE_READWRITE, &old[opened]))
      break;
  }
  bool ok = opened == count;
  if (ok)
    for (size_t i = 0; i < count; ++i)
      std::memcpy(reinterpret_cast<void*>(pieces[i].destination), pieces[i].source, pieces[i].length);
  // Back to front, so that ranges sharing a page end with that page's first protection.
  for (size_t i = opened; i-- > 0;) {
    DWORD ignored = 0;
    VirtualProtect(reinterpret_cast<void*>(pieces[i].destination), pieces[i].length, old[i], &ignored);
    if (ok) FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(pieces[i].destination), pieces[i].length);
  }
  return ok;
}

bool PatchMatches(uintptr_t address, const void* expected, size_t length) {
  // The readability test must come first, since memcmp would fault on an unmapped address.
  return PatchIsReadable(address, length) && std::memcmp(reinterpret_cast<const void*>(address), expected, length) == 0;
}

// The compared and the written range may differ: a long signature at `address` can guard a small
// change `offset` bytes into it.
bool PatchChecked(uintptr_t address, const void* expected, size_t length, size_t offset, const void* bytes,
                  size_t count) {
  if (!PatchMatches(address, expected, length)) return false;
  return PatchWrite(address + offset, bytes, count);
}

void* CodePageAlloc(CodePage* page, size_t size) {
  // Rounds up to a multiple of 16: 20 becomes 32, 64 stays 64. A size close to the top of size_t
  // wraps to 0 and is refused below together with a size of 0.
  size_t rounded = (size + 15) & ~static_cast<size_t>(15);
  if (page->sealed || rounded > kCodePageSize || rounded == 0) return nullptr;
  if (page->used + rounded > kCodePageSize) return nullptr;
  // If the allocation fails, `used` is still unchanged and a later call can try again.
  if (!page->page) {
    page->page = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kCodePageSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (!page->page) return nullptr;
    std::memset(page->page, 0xCC, kCodePageSize);
  }
  // Aligned to 16 bytes, because the page starts on a page boundary and `used` grows only in
  // multiples of 16.
  void* result = page->page + page->used;
  page->used += static_cast<uint32_t>(rounded);
  return result;
}

bool CodePageSeal(CodePage* page) {
  // Set before the test for a page, so that a page nobody used yet refuses later allocations too.
  page->sealed = true;
  if (!page->page) return true;
  FlushInstructionCache(GetCurrentProcess(), page->page, kCodePageSize);
  DWORD old = 0;
  return VirtualProtect(page->page, kCodePageSize, PAGE_EXECUTE_READ, &old) != 0;
}

void* PatchAllocCode(size_t size) { return CodePageAlloc(&g_codePage, size); }

DetourResult PatchDetour(uintptr_t site, const uint8_t* expected, size_t length, void (*handler)(), CodePage* page,
                         void** stubOut) {
  // The jump needs 5 bytes, and 32 is the size of the jump buffer below. The site is checked
  // before a stub is taken, so an unknown site uses up no space in the page.
  if (length < 5 || length > 32 || !PatchMatches(site, expected, length)) return DetourResult::NotRecognised;
  auto* stub = static_cast<uint8_t*>(CodePageAlloc(page, kDetourStubSize));
  if (!stub) return DetourResult::NoMemory;
  X86BuildDetourStub(stub, kDetourStubSize, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stub)),
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler)), expected, length,
                     static_cast<uint32_t>(site + length));
  // The stub is finished and flushed before the site gets its jump; the other order could send a
  // running thread into an unfinished stub.
  FlushInstructionCache(GetCurrentProcess(), stub, kDetourStubSize);
  uint8_t jump[32];
  X86EncodeBranch(jump, kX86Jump, static_cast<uint32_t>(site), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stub)));
  // With a length of 7 the jump fills bytes 0 to 4 and nops fill 5 and 6, so no half instruction
  // is left before the return address, site + 7.
  std::memset(jump + 5, kX86Nop, length - 5);
  if (!PatchWrite(site, jump, length)) return DetourResult::WriteFailed;
  if (stubOut) *stubOut = stub;
  return DetourResult::Written;
}

bool PatchCall(uintptr_t site, uintptr_t expectedTarget, const void* target) {
  uint8_t expected[5];
  // A near call holds a distance relative to its own site, so the expected bytes are computed from
  // site and target instead of being given by the caller.
  X86EncodeBranch(expected, kX86Call, static_cast<uint32_t>(site), static_cast<uint32_t>(expectedTarget));
  uint8_t call[5];
  X86EncodeBranch(call, kX86Call, static_cast<uint32_t>(site), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
  return PatchChecked(site, expected, 5, 0, call, 5);
}

bool PatchJump(uintptr_t site, const uint8_t* expected, size_t length, const void* target) {
  if (length < 5 || length > 32) return false;
  uint8_t jump[32];
  X86EncodeBranch(jump, kX86Jump, static_cast<uint32_t>(site), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
  std::memset(jump + 5, kX86Nop, length - 5);
  return PatchChecked(site, expected, length, 0, jump, length);
}

namespace {

// An address inside the image, for `length` readable bytes at `rva`; null when outside it.
const uint8_t* ImageAt(const uint8_t* base, DWORD imageSize, DWORD rva, size_t length) {
  // The subtraction can't wrap, because rva < imageSize is tested before it. In an image of 0x5000
  // bytes, 0x20 bytes at 0x4FF0 are refused, as only 0x10 remain.
  if (rva == 0 || rva >= imageSize || length > imageSize - rva) return nullptr;
  const uint8_t* p = base + rva;
  return PatchIsReadable(p, length) ? p : nullptr;
}

// A NUL-terminated name inside the image, or null.
const char* ImageName(const uint8_t* base, DWORD imageSize, DWORD rva) {
  const uint8_t* p = ImageAt(base, imageSize, rva, 1);
  if (!p) return nullptr;
  for (DWORD i = rva; i < imageSize; ++i) {
    // Protection changes only at page boundaries, so one test at the start of each 4096-byte page
    // covers the scan; ImageAt has already tested the first byte.
    if ((i & 0xFFF) == 0 && !PatchIsReadable(base + i, 1)) return nullptr;
    if (base[i] == 0) return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

}  // namespace

void* PatchImportIn(HMODULE image, const char* module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<const uint8_t*>(image);
  if (!base || !PatchIsReadable(base, sizeof(IMAGE_DOS_HEADER))) return nullptr;
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return nullptr;
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (!PatchIsReadable(nt, sizeof *nt) || nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  DWORD imageSize = nt->OptionalHeader.SizeOfImage;
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return nullptr;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return nullptr;

  // The table carries no count here: the walk ends at a descriptor without a name or where ImageAt
  // refuses the address.
  for (DWORD at = dir.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        ImageAt(base, imageSize, at, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    if (!desc || desc->Name == 0) return nullptr;
    const char* name = ImageName(base, imageSize, desc->Name);
    if (!name || _stricmp(name, module) != 0) continue;

    // The first descriptor of that module is the one searched.
    DWORD lookup = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
    // Both tables run in step: entry i of the lookup table names the function whose pointer is in
    // slot i. The loader overwrites the slots with addresses, which is why names come from
    // OriginalFirstThunk when it exists.
    for (DWORD i = 0;; ++i) {
      auto* entry = reinterpret_cast<const DWORD*>(ImageAt(base, imageSize, lookup + i * 4, 4));
      auto* slot = reinterpret_cast<void**>(const_cast<uint8_t*>(ImageAt(base, imageSize, desc->FirstThunk + i * 4, 4)));
      if (!entry || !slot || *entry == 0) return nullptr;
      // An import by ordinal has no name to compare; the index still advances, so entry and slot
      // stay paired.
      if (*entry & IMAGE_ORDINAL_FLAG32) continue;
      const char* import = ImageName(base, imageSize, *entry + 2);  // after the hint
      if (!import || std::strcmp(import, function) != 0) continue;
      DWORD old = 0;
      // The slots can lie in read-only memory once the image is loaded.
      if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return nullptr;
      void* previous = *slot;
      *slot = replacement;
      DWORD ignored = 0;
      VirtualProtect(slot, sizeof(void*), old, &ignored);
      // The caller needs this pointer to pass calls on to the function that was replaced.
      return previous;
    }
  }
}

void* PatchImport(const char* module, const char* function, void* replacement) {
  return PatchImportIn(GetModuleHandleA(nullptr), module, function, replacement);
}
