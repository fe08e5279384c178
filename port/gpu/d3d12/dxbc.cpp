#include "gpu/d3d12/dxbc.h"

#include <cstring>

namespace gpu {

namespace {

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Rotl(uint32_t x, unsigned n) { return x << n | x >> (32 - n); }

// One MD5 block (RFC 1321) on 16 little-endian words.
void Md5Block(uint32_t state[4], const uint32_t x[16]) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const unsigned r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    uint32_t f;
    unsigned g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + k[i] + x[g], r[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Words(const unsigned char* bytes, uint32_t x[16]) {
  for (unsigned i = 0; i < 16; ++i) x[i] = Le32(bytes + 4 * i);
}

}  // namespace

void DxbcChecksum(const void* data, uint64_t size, uint32_t out[4]) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const unsigned char* p = static_cast<const unsigned char*>(data) + 20;
  const uint32_t n = size > 20 ? static_cast<uint32_t>(size - 20) : 0;
  uint32_t x[16];
  const uint32_t whole = n & ~63u;
  for (uint32_t at = 0; at < whole; at += 64) {
    Words(p + at, x);
    Md5Block(state, x);
  }
  const uint32_t rest = n - whole;
  unsigned char last[64];
  std::memset(last, 0, sizeof last);
  if (rest < 56) {
    // One final block: the bit count, the rest of the bytes, 0x80, zeros, the byte count * 2 + 1.
    std::memcpy(last + 4, p + whole, rest);
    last[4 + rest] = 0x80;
  } else {
    // The rest of the bytes and 0x80 fill one block; the counts go in one more.
    std::memcpy(last, p + whole, rest);
    if (rest < 64) last[rest] = 0x80;
    Words(last, x);
    Md5Block(state, x);
    std::memset(last, 0, sizeof last);
  }
  Words(last, x);
  x[0] = n << 3;
  x[15] = (n << 1) | 1;
  Md5Block(state, x);
  std::memcpy(out, state, sizeof state);
}

bool DxbcIntact(const void* data, uint64_t size) {
  if (size < 32 || size > 0x7FFFFFFF) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (std::memcmp(p, "DXBC", 4) != 0 || Le32(p + 24) != size) return false;
  const uint64_t chunks = Le32(p + 28);
  if (32 + chunks * 4 > size) return false;
  for (uint64_t i = 0; i < chunks; ++i) {
    const uint64_t at = Le32(p + 32 + 4 * i);
    if (at < 32 + chunks * 4 || at + 8 > size) return false;
    if (at + 8 + Le32(p + at + 4) > size) return false;
  }
  uint32_t sum[4];
  DxbcChecksum(data, size, sum);
  for (unsigned i = 0; i < 4; ++i)
    if (Le32(p + 4 + 4 * i) != sum[i]) return false;
  return true;
}

}  // namespace gpu
