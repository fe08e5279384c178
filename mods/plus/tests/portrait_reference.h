// The tests' own fingerprint of a texture level, written apart from the mod's: the tests give
// the capture tables of synthetic textures with it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "portraits_rules.h"

inline uint64_t ReferenceFingerprint(const std::vector<uint8_t>& bits, size_t pitch, uint32_t w, uint32_t h,
                              uint32_t format) {
  const uint64_t prime = 1099511628211ull;  // 2^40 + 2^8 + 0xB3
  uint64_t v = 0x14650FB0739D0383ull;
  for (uint32_t x : {w, h, format}) v = (v ^ x) * prime;
  size_t rows = h, bytes = w * 4;
  if (format == kFormatDxt1) rows = (h + 3) / 4, bytes = (w + 3) / 4 * 8;
  if (format == kFormatDxt3 || format == kFormatDxt5) rows = (h + 3) / 4, bytes = (w + 3) / 4 * 16;
  if (format >= 23 && format <= 26) bytes = w * 2;
  for (size_t r = 0; r < rows; ++r) {
    size_t i = 0;
    for (; bytes - i >= 8; i += 8) {
      uint64_t q;
      std::memcpy(&q, &bits[r * pitch + i], 8);
      v = (v ^ q) * prime;
      v = v ^ (v >> 29);
    }
    for (; i < bytes; ++i) v = (v ^ bits[r * pitch + i]) * prime;
  }
  return v;
}
