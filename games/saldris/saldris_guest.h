#pragma once
// Checked reads and writes of the game's words, for the port's per-frame and hook code: a word
// outside committed memory reads as 0 and is never written.
#include <cstdint>
#include <cstring>

#include "kernel/guest_view.h"

namespace saldris::guestio {

inline uint32_t U32(uint32_t a) {
  uint32_t v = 0;
  guest::Read32(a, v);
  return v;
}
inline uint8_t U8(uint32_t a) { return guest::Committed(a, 1) ? *guest::At(a) : 0; }
inline float F32(uint32_t a) {
  const uint32_t v = U32(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline bool PutU32(uint32_t a, uint32_t v) {
  if (!guest::Committed(a, 4)) return false;
  std::memcpy(guest::MutableAt(a), &v, 4);
  return true;
}
inline bool PutU8(uint32_t a, uint8_t v) {
  if (!guest::Committed(a, 1)) return false;
  *guest::MutableAt(a) = v;
  return true;
}
inline bool PutF32(uint32_t a, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return PutU32(a, v);
}
inline uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
inline float FromBits(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// A pointer of the game's to one of its records: within the console's memory, above the first
// 64 KiB.
inline bool Record(uint32_t a) { return a >= 0x00010000 && a < 0x84000000; }

}  // namespace saldris::guestio
