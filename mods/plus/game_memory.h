// Raw access to the game's memory from inside its 32-bit process: a game address, a field of a
// game object, the game-side address of an object of the mod. Nothing here checks the memory;
// callers use these where the game's code guarantees the object is there (the range test and the
// guarded reads for memory that may be gone are in mod_guard.h).
//
// Addresses and offsets are taken as uintptr_t: it holds every address and offset a caller has
// (uint32_t, DWORD, size_t, a pointer's value) unchanged, and an int offset converts to it by the
// same wrap-around as the address arithmetic, so negative offsets keep working.
#pragma once

#include <cstdint>

#include "mod_guard.h"

static_assert(sizeof(void*) == 4, "the game's addresses are 32 bits: the code mod runs in the 32-bit process only");

// The T at a game address.
template <typename T>
T& Game(uintptr_t address) {
  return *reinterpret_cast<T*>(address);
}

// The T `offset` bytes into the object at `object`, given as an address or as a pointer.
template <typename T>
T& Field(uintptr_t object, uintptr_t offset) {
  return *reinterpret_cast<T*>(object + offset);
}
template <typename T>
T& Field(void* object, uintptr_t offset) {
  return *reinterpret_cast<T*>(static_cast<uint8_t*>(object) + offset);
}

// The address the game's code knows an object of the mod by (a text, a stub, a copy of an element).
inline uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A plain copy of the T at `address` once the readable range test passes, without a guard frame:
// false, with `out` as it was, when the range isn't readable.
template <typename T>
bool ReadIfReadable(uintptr_t address, T* out) {
  if (!ModReadable(address, sizeof(T))) return false;
  *out = *reinterpret_cast<const T*>(address);
  return true;
}
