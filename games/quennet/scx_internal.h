#pragma once
// Little-endian fields of the scene-file code, each read only where it lies inside its buffer.
#include <cstdint>
#include <cstring>

#include "quennet/scx.h"

namespace quennet::scx::detail {

// True when [offset, offset + length) lies inside `size` bytes (no wrap-around).
constexpr bool Holds(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// The field at `offset` of `b`, or 0 when it does not lie inside.
inline uint16_t U16(const Bytes& b, uint64_t offset) { return Holds(b.size(), offset, 2) ? Get16(&b[offset]) : 0; }
inline uint32_t U32(const Bytes& b, uint64_t offset) { return Holds(b.size(), offset, 4) ? Get32(&b[offset]) : 0; }

}  // namespace quennet::scx::detail
