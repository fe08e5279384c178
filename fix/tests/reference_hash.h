// The texture hash as it is defined, written apart from the fix's own for the tests: width, then
// height, then the format, each xor-ed in and multiplied by P = 0x100000001B3 from the start
// 0x14650FB0739D0383; then each row as little-endian 8-byte words (each folded with h ^= h >> 29
// after its multiplication) and the row's remaining bytes.
#pragma once

#include <cstdint>
#include <vector>

inline uint64_t ReferenceTextureHash(uint32_t width, uint32_t height, uint32_t format,
                                     const std::vector<std::vector<uint8_t>>& rows) {
  const uint64_t P = 0x100000001B3ull;
  uint64_t x = 0x14650FB0739D0383ull;
  x = (x ^ width) * P;
  x = (x ^ height) * P;
  x = (x ^ format) * P;
  for (const auto& row : rows) {
    size_t i = 0;
    for (; i + 8 <= row.size(); i += 8) {
      uint64_t word = 0;
      for (int b = 7; b >= 0; --b) word = word << 8 | row[i + b];
      x = (x ^ word) * P;
      x ^= x >> 29;
    }
    for (; i < row.size(); ++i) x = (x ^ row[i]) * P;
  }
  return x;
}
