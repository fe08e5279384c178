/*
 * Builds relative branches and detour stubs as raw bytes in a caller's buffer. Displacements
 * depend on where the code will run, so that address is passed separately from the buffer pointer.
 */
#include "x86_code.h"

#include <cstring>

// Counted from the end of the 5-byte instruction, modulo 2^32: a branch at 0x1000 to 0x0F00 gets
// 0xFFFFFEFB.
uint32_t X86Rel32(uint32_t at, uint32_t target) { return target - (at + 5); }

void X86EncodeBranch(uint8_t* out, uint8_t opcode, uint32_t at, uint32_t target) {
  uint32_t rel = X86Rel32(at, target);
  out[0] = opcode;
  std::memcpy(out + 1, &rel, 4);
}

bool X86DecodeBranch(const uint8_t* code, uint8_t opcode, uint32_t at, uint32_t* target) {
  if (code[0] != opcode) return false;
  uint32_t rel;
  std::memcpy(&rel, code + 1, 4);
  *target = at + 5 + rel;
  return true;
}

size_t X86BuildDetourStub(uint8_t* out, size_t capacity, uint32_t at, uint32_t handler, const uint8_t* replaced,
                          size_t replacedLength, uint32_t resume) {
  // 9 bytes of save, call and restore before the replaced code, and a 5-byte jump after it.
  size_t length = 14 + replacedLength;
  if (capacity < length) return 0;
  size_t i = 0;
  out[i++] = 0x60;  // pushad
  out[i++] = 0x9C;  // pushfd
  X86EncodeBranch(out + i, kX86Call, at + static_cast<uint32_t>(i), handler);
  i += 5;
  out[i++] = 0x9D;  // popfd
  out[i++] = 0x61;  // popad
  std::memcpy(out + i, replaced, replacedLength);
  i += replacedLength;
  X86EncodeBranch(out + i, kX86Jump, at + static_cast<uint32_t>(i), resume);
  i += 5;
  return i;
}

void X86Writer::Bytes(const uint8_t* bytes, size_t count) {
  // Comparing with the room left can't overflow as `size + count` could. A piece that doesn't fit
  // is dropped whole.
  if (!ok || count > capacity - size) {
    ok = false;
    return;
  }
  for (size_t i = 0; i < count; ++i) out[size++] = bytes[i];
}

void X86Writer::Bytes(std::initializer_list<uint8_t> bytes) { Bytes(bytes.begin(), bytes.size()); }

void X86Writer::Branch(uint8_t opcode, uint32_t target) {
  uint8_t code[5];
  X86EncodeBranch(code, opcode, here(), target);
  Bytes(code, 5);
}
