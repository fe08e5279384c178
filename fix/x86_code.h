// Encoders of the few x86 instructions the fix writes into the game: relative calls and jumps,
// and the register-saving stub of a detour. Plain C++ without windows.h, so it also builds and
// is tested on Linux; addresses are the game's 32-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr uint8_t kX86Call = 0xE8;
constexpr uint8_t kX86Jump = 0xE9;
constexpr uint8_t kX86Nop = 0x90;

// The rel32 field of a 5-byte call or jump at `at` that reaches `target`.
uint32_t X86Rel32(uint32_t at, uint32_t target);

// Writes a 5-byte call or jump (opcode E8 or E9) that stands at address `at` into out[0..4].
void X86EncodeBranch(uint8_t* out, uint8_t opcode, uint32_t at, uint32_t target);

// The target of a 5-byte call or jump with the given opcode whose bytes are `code` and which
// stands at address `at`; false when the opcode differs.
bool X86DecodeBranch(const uint8_t* code, uint8_t opcode, uint32_t at, uint32_t* target);

// Bytes of a detour stub: save all registers and flags, call `handler`, restore them, run the
// `replaced` instructions (position-independent bytes moved from the site) and jump back to
// `resume`. Returns the stub length (14 + replacedLength), or 0 when `capacity` is too small.
size_t X86BuildDetourStub(uint8_t* out, size_t capacity, uint32_t at, uint32_t handler, const uint8_t* replaced,
                          size_t replacedLength, uint32_t resume);

// Writes instructions one after another into a stub that will run at address `at`; `ok` turns
// false when they don't fit, and then nothing more is written.
struct X86Writer {
  uint8_t* out;
  size_t capacity;
  uint32_t at;
  size_t size = 0;
  bool ok = true;
  X86Writer(uint8_t* buffer, size_t bufferSize, uint32_t address) : out(buffer), capacity(bufferSize), at(address) {}
  uint32_t here() const { return at + static_cast<uint32_t>(size); }
  void Bytes(std::initializer_list<uint8_t> bytes);
  void Bytes(const uint8_t* bytes, size_t count);
  // A 5-byte call or jump to `target`.
  void Branch(uint8_t opcode, uint32_t target);
};
