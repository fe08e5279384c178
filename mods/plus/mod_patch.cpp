/*
 * Changes machine code inside the running process. The Patch functions read their site only after
 * ModReadable accepts it, compare it with what the caller expects and leave the write itself to
 * ModPatchWrite. Branches are encoded for the address they will stand at, so the bytes can't be
 * moved elsewhere afterwards. ModTrampoline gives a detour a way to run the bytes its jump
 * replaced.
 */
#include "mod_patch.h"

#include <windows.h>

#include <cstring>

#include "mod_guard.h"
#include "mod_log.h"
#include "x86_code.h"

namespace {

// Whether the range lies in the process's executable image (the game).
bool InGameImage(uintptr_t address, size_t length) {
  auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  if (!base || !ModReadable(base, 0x40)) return false;
  LONG pe = reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew;
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + pe);
  if (pe <= 0 || !ModReadable(nt, sizeof *nt)) return false;
  uintptr_t start = reinterpret_cast<uintptr_t>(base), end = start + nt->OptionalHeader.SizeOfImage;
  // A range that merely overlaps the image counts as inside. For an image from 0x400000 to
  // 0x9C7000, 5 bytes at 0x3FFFFE are in it and 5 bytes at 0x9C7000 are not.
  return address < end && address + length > start;
}

bool Matches(uintptr_t address, const void* expected, size_t length) {
  // Unreadable memory counts as a mismatch, so the caller logs and skips instead of faulting in
  // memcmp.
  return ModReadable(address, length) && std::memcmp(reinterpret_cast<const void*>(address), expected, length) == 0;
}

// Null expected bytes are refused for the game's image: its every site is checked first.
bool RefusedUnchecked(uintptr_t address, const void* expected, size_t length) {
  if (expected || !InGameImage(address, length)) return false;
  ModLog("ERROR: no expected bytes for the game's %08X, patch skipped", static_cast<unsigned>(address));
  return true;
}

}  // namespace

bool ModPatchWrite(uintptr_t address, const void* bytes, size_t length) {
  void* site = reinterpret_cast<void*>(address);
  DWORD old = 0;
  if (!VirtualProtect(site, length, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(site, bytes, length);
  DWORD ignored = 0;
  VirtualProtect(site, length, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), site, length);
  return true;
}

bool PatchBytes(uintptr_t address, const void* expected, const void* bytes, size_t length) {
  if (length == 0 || RefusedUnchecked(address, expected, length)) return false;
  if (expected && !Matches(address, expected, length)) {
    ModLog("ERROR: unexpected bytes at %08X, patch skipped", static_cast<unsigned>(address));
    return false;
  }
  return ModPatchWrite(address, bytes, length);
}

bool PatchDword(uintptr_t address, uint32_t expected, uint32_t value) {
  uint32_t found = 0;
  if (ModReadable(address, 4)) std::memcpy(&found, reinterpret_cast<const void*>(address), 4);
  // Readability is tested again because `found` stays 0 for an unreadable address, which would
  // pass as a match when 0 is expected.
  if (!ModReadable(address, 4) || found != expected) {
    ModLog("ERROR: %08X holds %08X instead of %08X, patch skipped", static_cast<unsigned>(address), found, expected);
    return false;
  }
  return ModPatchWrite(address, &value, 4);
}

bool PatchCall(uintptr_t address, uintptr_t expectedTarget, const void* target) {
  uint8_t code[5];
  uint32_t found = 0;
  bool ok = ModReadable(address, 5);
  if (ok) std::memcpy(code, reinterpret_cast<const void*>(address), 5);
  ok = ok && (X86DecodeBranch(code, kX86Call, static_cast<uint32_t>(address), &found) ||
              X86DecodeBranch(code, kX86Jump, static_cast<uint32_t>(address), &found));
  if (!ok || found != static_cast<uint32_t>(expectedTarget)) {
    ModLog("ERROR: no call to %08X at %08X, patch skipped", static_cast<unsigned>(expectedTarget),
           static_cast<unsigned>(address));
    return false;
  }
  uint8_t branch[5];
  // code[0] holds the opcode that was found, so a call stays a call and a jump a jump.
  X86EncodeBranch(branch, code[0], static_cast<uint32_t>(address),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
  // Only the displacement is written. It counts from the end of the 5-byte instruction: from
  // 0x401000 to 0x402000 it is 0xFFB.
  return ModPatchWrite(address + 1, branch + 1, 4);
}

bool PatchJump(uintptr_t address, const void* expected, size_t length, const void* detour) {
  if (RefusedUnchecked(address, expected, 5)) return false;
  // The jump overwrites 5 bytes, so a comparison of fewer would leave some of them unchecked.
  if (expected && (length < 5 || !Matches(address, expected, length))) {
    ModLog("ERROR: unexpected bytes at %08X, detour skipped", static_cast<unsigned>(address));
    return false;
  }
  uint8_t jump[5];
  X86EncodeBranch(jump, kX86Jump, static_cast<uint32_t>(address),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(detour)));
  return ModPatchWrite(address, jump, 5);
}

namespace {
// One 4096-byte block cut into 32-byte slots, handed out in order and not taken back: room for 128
// trampolines.
uint8_t* g_trampolines = nullptr;
size_t g_trampolinesUsed = 0;
}  // namespace

uint32_t ModTrampoline(const uint8_t* bytes, size_t length, uint32_t resume) {
  if (!g_trampolines)
    g_trampolines = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  // 24 copied bytes and the 5-byte jump make 29, which fits a 32-byte slot.
  if (!g_trampolines || length > 24 || g_trampolinesUsed + 32 > 4096) return 0;
  uint8_t* at = g_trampolines + g_trampolinesUsed;
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
  X86Writer w(at, 32, address);
  w.Bytes(bytes, length);
  w.Branch(kX86Jump, resume);
  if (!w.ok) return 0;
  FlushInstructionCache(GetCurrentProcess(), at, 32);
  // Counted only after success, so a slot whose writing failed is used again by the next call.
  g_trampolinesUsed += 32;
  return address;
}
