// The checked writes through which every installer of the code mod changes the game's code:
// each compares what stands at its site first, writes only on a match and otherwise logs an
// "ERROR:" line and writes nothing. True when written.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the range writable, copies, restores the protection and flushes the instruction cache;
// false (no line) only when the protection can't be changed.
bool ModPatchWrite(uintptr_t address, const void* bytes, size_t length);

// `length` new bytes where `expected` bytes stand. Inside the game's image the expected bytes
// are required; elsewhere (memory of the mod's own) null writes without comparing.
bool PatchBytes(uintptr_t address, const void* expected, const void* bytes, size_t length);
// A 32-bit value (an absolute address a game instruction holds) where `expected` stands.
bool PatchDword(uintptr_t address, uint32_t expected, uint32_t value);
// A 5-byte relative call (E8) or jump (E9) to `expectedTarget` made to reach `target`; the
// opcode stays.
bool PatchCall(uintptr_t address, uintptr_t expectedTarget, const void* target);
// A 5-byte jump to `detour` where the first `length` bytes (which may be more than 5) are the
// expected ones; the same rule on null as PatchBytes.
bool PatchJump(uintptr_t address, const void* expected, size_t length, const void* detour);

// Executable memory of the mod's own holding `length` bytes a detour's jump replaced, then a jump
// on to `resume`; 0 when no room is left.
uint32_t ModTrampoline(const uint8_t* bytes, size_t length, uint32_t resume);
