// Guarded calls: the code mod reads game objects that may be gone and calls game code with
// them through a structured-exception frame of its own on the thread. Only an access violation
// (or a page that could not be read in) is caught: the frames above are unwound and the call
// returns false. Every other exception (a breakpoint, a C++ exception the game throws to its own
// handler, a stack overflow) goes on to the handlers above it.
// The crash handler leaves a trace of access violations in the log.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

using GuardedFn = void (*)(void* data);

// Runs fn(data); true when it returned, false when an access violation stopped it.
bool CallGuarded(GuardedFn fn, void* data);

// The frame under CallGuarded, with a filter that answers as an __except filter would:
// EXCEPTION_EXECUTE_HANDLER (unwind, return false), EXCEPTION_CONTINUE_SEARCH or
// EXCEPTION_CONTINUE_EXECUTION (the filter may have changed the context). `code` gets the code
// of the exception that was handled.
using SehFilter = LONG (*)(EXCEPTION_POINTERS* exception, void* context);
bool SehTry(GuardedFn fn, void* data, SehFilter filter, void* context, DWORD* code = nullptr);

// The readable range test of game memory: committed, readable, not a guard page, address above
// 0xFFFF, and the region reaches address + length.
bool ModReadable(const void* address, size_t length);
inline bool ModReadable(uintptr_t address, size_t length) {
  return ModReadable(reinterpret_cast<const void*>(address), length);
}

// A read of `size` bytes of readable memory under a guard: false, with `out` as it was or partly
// written, when the memory isn't readable or the read faulted.
bool ModReadBytes(uintptr_t address, void* out, size_t size);
template <typename T>
bool ModRead(uintptr_t address, T* out) {
  return ModReadBytes(address, out, sizeof *out);
}
// A 32-bit read of readable memory under a guard.
bool ModReadDword(uintptr_t address, uint32_t* out);
// A printable name (4 to 40 bytes of 32..126 and a zero byte) at `pointer`, copied to `out`
// (41 bytes at least).
bool ModReadName(uintptr_t pointer, char* out);

// Calls the game function at `address` with two 32-bit stack arguments; whether it removes
// them itself (stdcall) or leaves that to the caller (cdecl) does not matter.
uint32_t ModCallGame(uintptr_t address, uint32_t a, uint32_t b);

// The vectored handler added first at start-up: logs the first three access violations in the
// game's code or in this DLL (address, registers, the game's callers on the stack) and always
// lets the search for a handler go on.
LONG CALLBACK ModCrashHandler(EXCEPTION_POINTERS* exception);
