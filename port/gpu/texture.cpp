#include "gpu/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <immintrin.h>

#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace gpu {
namespace {

using L = logx::Level;

// How one texel becomes host pixels.
enum class Kind : u8 {
  Unknown, L8, AL8, A1R5G5B5, X1R5G5B5, A4R4G4B4, R5G6B5, A8R8G8B8, X8R8G8B8, P8, Dxt, A8, A8L8,
  R6G5B5, G8B8, R8B8, D24S8, F24S8, D16, F16, L16, V16U16, R5G5B5A1, R4G4B4A4, A8B8G8R8, B8G8R8A8,
  R8G8B8A8, YUY2, UYVY,
};

struct Entry {
  FormatInfo info;
  Kind kind;
};

// {name, bits, swizzled, compressed, depth, host class, code}
constexpr Entry kFormats[] = {
    {{"L8", 8, 1, 0, 0, 0, fmt::L8}, Kind::L8},
    {{"AL8", 8, 1, 0, 0, 0, fmt::AL8}, Kind::AL8},
    {{"A1R5G5B5", 16, 1, 0, 0, 0, fmt::A1R5G5B5}, Kind::A1R5G5B5},
    {{"X1R5G5B5", 16, 1, 0, 0, 0, fmt::X1R5G5B5}, Kind::X1R5G5B5},
    {{"A4R4G4B4", 16, 1, 0, 0, 0, fmt::A4R4G4B4}, Kind::A4R4G4B4},
    {{"R5G6B5", 16, 1, 0, 0, 0, fmt::R5G6B5}, Kind::R5G6B5},
    {{"A8R8G8B8", 32, 1, 0, 0, 0, fmt::A8R8G8B8}, Kind::A8R8G8B8},
    {{"X8R8G8B8", 32, 1, 0, 0, 0, fmt::X8R8G8B8}, Kind::X8R8G8B8},
    {{"P8", 8, 1, 0, 0, 0, fmt::P8}, Kind::P8},
    {{"DXT1", 4, 0, 1, 0, 1, fmt::DXT1}, Kind::Dxt},
    {{"DXT3", 8, 0, 2, 0, 2, fmt::DXT3}, Kind::Dxt},
    {{"DXT5", 8, 0, 3, 0, 3, fmt::DXT5}, Kind::Dxt},
    {{"LIN_A1R5G5B5", 16, 0, 0, 0, 0, fmt::LinA1R5G5B5}, Kind::A1R5G5B5},
    {{"LIN_R5G6B5", 16, 0, 0, 0, 0, fmt::LinR5G6B5}, Kind::R5G6B5},
    {{"LIN_A8R8G8B8", 32, 0, 0, 0, 0, fmt::LinA8R8G8B8}, Kind::A8R8G8B8},
    {{"LIN_L8", 8, 0, 0, 0, 0, fmt::LinL8}, Kind::L8},
    {{"LIN_R8B8", 16, 0, 0, 0, 0, fmt::LinR8B8}, Kind::R8B8},
    {{"LIN_G8B8", 16, 0, 0, 0, 0, fmt::LinG8B8}, Kind::G8B8},
    {{"A8", 8, 1, 0, 0, 0, fmt::A8}, Kind::A8},
    {{"A8L8", 16, 1, 0, 0, 0, fmt::A8L8}, Kind::A8L8},
    {{"LIN_AL8", 8, 0, 0, 0, 0, fmt::LinAL8}, Kind::AL8},
    {{"LIN_X1R5G5B5", 16, 0, 0, 0, 0, fmt::LinX1R5G5B5}, Kind::X1R5G5B5},
    {{"LIN_A4R4G4B4", 16, 0, 0, 0, 0, fmt::LinA4R4G4B4}, Kind::A4R4G4B4},
    {{"LIN_X8R8G8B8", 32, 0, 0, 0, 0, fmt::LinX8R8G8B8}, Kind::X8R8G8B8},
    {{"LIN_A8", 8, 0, 0, 0, 0, fmt::LinA8}, Kind::A8},
    {{"LIN_A8L8", 16, 0, 0, 0, 0, fmt::LinA8L8}, Kind::A8L8},
    {{"YUY2", 16, 0, 0, 0, 0, fmt::YUY2}, Kind::YUY2},
    {{"UYVY", 16, 0, 0, 0, 0, fmt::UYVY}, Kind::UYVY},
    {{"R6G5B5", 16, 1, 0, 0, 0, fmt::R6G5B5}, Kind::R6G5B5},
    {{"G8B8", 16, 1, 0, 0, 0, fmt::G8B8}, Kind::G8B8},
    {{"R8B8", 16, 1, 0, 0, 0, fmt::R8B8}, Kind::R8B8},
    {{"D24S8", 32, 1, 0, 1, 4, fmt::D24S8}, Kind::D24S8},
    {{"F24S8", 32, 1, 0, 1, 4, fmt::F24S8}, Kind::F24S8},
    {{"D16", 16, 1, 0, 1, 4, fmt::D16}, Kind::D16},
    {{"F16", 16, 1, 0, 1, 4, fmt::F16}, Kind::F16},
    {{"LIN_D24S8", 32, 0, 0, 1, 4, fmt::LinD24S8}, Kind::D24S8},
    {{"LIN_F24S8", 32, 0, 0, 1, 4, fmt::LinF24S8}, Kind::F24S8},
    {{"LIN_D16", 16, 0, 0, 1, 4, fmt::LinD16}, Kind::D16},
    {{"LIN_F16", 16, 0, 0, 1, 4, fmt::LinF16}, Kind::F16},
    {{"L16", 16, 1, 0, 0, 0, fmt::L16}, Kind::L16},
    {{"V16U16", 32, 1, 0, 0, 0, fmt::V16U16}, Kind::V16U16},
    {{"LIN_L16", 16, 0, 0, 0, 0, fmt::LinL16}, Kind::L16},
    {{"LIN_V16U16", 32, 0, 0, 0, 0, fmt::LinV16U16}, Kind::V16U16},
    {{"LIN_R6G5B5", 16, 0, 0, 0, 0, fmt::LinR6G5B5}, Kind::R6G5B5},
    {{"R5G5B5A1", 16, 1, 0, 0, 0, fmt::R5G5B5A1}, Kind::R5G5B5A1},
    {{"R4G4B4A4", 16, 1, 0, 0, 0, fmt::R4G4B4A4}, Kind::R4G4B4A4},
    {{"A8B8G8R8", 32, 1, 0, 0, 0, fmt::A8B8G8R8}, Kind::A8B8G8R8},
    {{"B8G8R8A8", 32, 1, 0, 0, 0, fmt::B8G8R8A8}, Kind::B8G8R8A8},
    {{"R8G8B8A8", 32, 1, 0, 0, 0, fmt::R8G8B8A8}, Kind::R8G8B8A8},
    {{"LIN_R5G5B5A1", 16, 0, 0, 0, 0, fmt::LinR5G5B5A1}, Kind::R5G5B5A1},
    {{"LIN_R4G4B4A4", 16, 0, 0, 0, 0, fmt::LinR4G4B4A4}, Kind::R4G4B4A4},
    {{"LIN_A8B8G8R8", 32, 0, 0, 0, 0, fmt::LinA8B8G8R8}, Kind::A8B8G8R8},
    {{"LIN_B8G8R8A8", 32, 0, 0, 0, 0, fmt::LinB8G8R8A8}, Kind::B8G8R8A8},
    {{"LIN_R8G8B8A8", 32, 0, 0, 0, 0, fmt::LinR8G8B8A8}, Kind::R8G8B8A8},
};
static_assert(std::size(kFormats) == 54);

constexpr Entry kUnknown = {{"unknown", 0, 0, 0, 0, 0, 0}, Kind::Unknown};

struct Table {
  const Entry* by_code[256];
  std::vector<u32> codes;
  Table() {
    for (auto& e : by_code) e = &kUnknown;
    for (const Entry& e : kFormats) {
      by_code[e.info.code] = &e;
      codes.push_back(e.info.code);
    }
    std::sort(codes.begin(), codes.end());
  }
};
const Table& Formats() {
  static const Table table;
  return table;
}
const Entry& EntryOf(u32 code) { return *Formats().by_code[code & 0xFF]; }

// Textures larger than the console's memory cannot exist.
constexpr u64 kMaxTextureBytes = 128ull << 20;
constexpr u32 kCubeFaceAlignment = 128;
constexpr u32 kMaxLog2Side = 12;   // 4096
constexpr u32 kMaxLog2Depth = 9;   // 512

u32 Log2Floor(u32 v) {
  u32 n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}

u32 RoundPow2(u32 v) {
  u32 p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Bytes of one row of a linear level (YUY2 and UYVY hold whole pixel pairs).
u64 RowBytes(const FormatInfo& f, u32 w) {
  if (f.code == fmt::YUY2 || f.code == fmt::UYVY) return u64((w + 1) & ~1u) * 2;
  return u64(w) * f.bits / 8;
}

// The size of one level of one face in bytes.
u64 LevelBytes(const FormatInfo& f, const TextureDesc& d, u32 w, u32 h, u32 z) {
  if (f.compressed) return u64((w + 3) / 4) * ((h + 3) / 4) * (f.compressed == 1 ? 8 : 16) * z;
  if (d.linear || !f.swizzled) {
    u64 row = RowBytes(f, w);
    if (d.linear && d.pitch > row) row = d.pitch;
    return row * h * z;
  }
  // Swizzled levels are whole powers of two in every direction.
  return u64(RoundPow2(w)) * RoundPow2(h) * RoundPow2(z) * f.bits / 8;
}

u64 FaceBytes(const FormatInfo& f, const TextureDesc& d) {
  u64 total = 0;
  for (u32 l = 0; l < d.levels; ++l)
    total += LevelBytes(f, d, std::max(1u, d.width >> l), std::max(1u, d.height >> l),
                        std::max(1u, d.depth >> l));
  return total;
}

u64 FaceStride(const FormatInfo& f, const TextureDesc& d) {
  u64 face = FaceBytes(f, d);
  return d.cube ? (face + kCubeFaceAlignment - 1) / kCubeFaceAlignment * kCubeFaceAlignment : face;
}

u64 TotalBytes(const TextureDesc& d) {
  const FormatInfo& f = Format(d.format);
  u64 stride = FaceStride(f, d);
  return d.cube ? stride * 5 + FaceBytes(f, d) : stride;
}

void BuildSpread(u32 w, u32 h, u32 d, u32* sx, u32* sy, u32* sz) {
  // The bits of a texel's place each dimension owns, then each coordinate's place by a masked
  // increment: the carry runs through the other dimensions' bits.
  const u32 dims[3] = {w, h, d};
  u32 masks[3] = {0, 0, 0}, out = 0;
  for (u32 i = 0; i < 16; ++i)
    for (u32 k = 0; k < 3; ++k)
      if ((1u << i) < dims[k]) masks[k] |= 1u << out++;
  u32* tables[3] = {sx, sy, sz};
  for (u32 k = 0; k < 3; ++k) {
    if (!tables[k]) continue;
    for (u32 c = 0, v = 0; c < dims[k]; ++c, v = ((v | ~masks[k]) + 1) & masks[k]) tables[k][c] = v;
  }
}

// An n-bit channel to 8 bits, rounded to the nearest.
inline u8 Expand(u32 v, u32 bits) {
  const u32 top = (1u << bits) - 1;
  return u8((v * 255 + top / 2) / top);
}

inline u32 Narrow16(u32 v) { return (v * 255 + 32767) / 65535; }

inline void Put(u8* o, u32 r, u32 g, u32 b, u32 a) {
  o[0] = u8(b);
  o[1] = u8(g);
  o[2] = u8(r);
  o[3] = u8(a);
}

inline u8 Clamp255(float v) {
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return u8(v + 0.5f);
}

inline void Yuv(u8* o, int y, int u, int v) {
  float fu = float(u - 128), fv = float(v - 128);
  Put(o, Clamp255(y + 1.402f * fv), Clamp255(y - 0.344f * fu - 0.714f * fv), Clamp255(y + 1.772f * fu), 255);
}

float F24(u32 v) {  // 8-bit exponent, 16-bit mantissa, no sign: the top of an IEEE single
  return Bits((v & 0xFFFFFF) << 7);
}

float F16(u32 v) {  // 4-bit exponent (bias 15), 12-bit mantissa, no sign
  u32 e = (v >> 12) & 0xF, m = v & 0xFFF;
  if (e == 0) return std::ldexp(float(m) / 4096.0f, 1 - 15);
  return std::ldexp(1.0f + float(m) / 4096.0f, int(e) - 15);
}

// One texel value (little-endian, `bytes` wide) to B8G8R8A8 at o.
inline void Texel(Kind k, u32 t, const u32* palette, u8* o) {
  switch (k) {
    case Kind::L8: Put(o, t, t, t, 255); break;
    case Kind::AL8: Put(o, t, t, t, t); break;
    case Kind::A1R5G5B5:
      Put(o, Expand((t >> 10) & 31, 5), Expand((t >> 5) & 31, 5), Expand(t & 31, 5), (t >> 15) ? 255 : 0);
      break;
    case Kind::X1R5G5B5: Put(o, Expand((t >> 10) & 31, 5), Expand((t >> 5) & 31, 5), Expand(t & 31, 5), 255); break;
    case Kind::A4R4G4B4:
      Put(o, Expand((t >> 8) & 15, 4), Expand((t >> 4) & 15, 4), Expand(t & 15, 4), Expand(t >> 12, 4));
      break;
    case Kind::R5G6B5: Put(o, Expand(t >> 11, 5), Expand((t >> 5) & 63, 6), Expand(t & 31, 5), 255); break;
    case Kind::A8R8G8B8: Put(o, (t >> 16) & 255, (t >> 8) & 255, t & 255, t >> 24); break;
    case Kind::X8R8G8B8: Put(o, (t >> 16) & 255, (t >> 8) & 255, t & 255, 255); break;
    case Kind::P8: {
      u32 c = palette ? palette[t & 255] : 0;
      Put(o, (c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24);
      break;
    }
    case Kind::A8: Put(o, 255, 255, 255, t); break;
    case Kind::A8L8: Put(o, t & 255, t & 255, t & 255, t >> 8); break;
    case Kind::R6G5B5: Put(o, Expand(t >> 10, 6), Expand((t >> 5) & 31, 5), Expand(t & 31, 5), 255); break;
    case Kind::G8B8: Put(o, 0, t >> 8, t & 255, 255); break;
    case Kind::R8B8: Put(o, t >> 8, 0, t & 255, 255); break;
    case Kind::L16: {
      u32 l = Narrow16(t & 0xFFFF);
      Put(o, l, l, l, 255);
      break;
    }
    case Kind::V16U16: Put(o, 0, Narrow16(t >> 16), Narrow16(t & 0xFFFF), 255); break;
    case Kind::R5G5B5A1:
      Put(o, Expand(t >> 11, 5), Expand((t >> 6) & 31, 5), Expand((t >> 1) & 31, 5), (t & 1) ? 255 : 0);
      break;
    case Kind::R4G4B4A4:
      Put(o, Expand(t >> 12, 4), Expand((t >> 8) & 15, 4), Expand((t >> 4) & 15, 4), Expand(t & 15, 4));
      break;
    case Kind::A8B8G8R8: Put(o, t & 255, (t >> 8) & 255, (t >> 16) & 255, t >> 24); break;
    case Kind::B8G8R8A8: Put(o, (t >> 8) & 255, (t >> 16) & 255, t >> 24, t & 255); break;
    case Kind::R8G8B8A8: Put(o, t >> 24, (t >> 16) & 255, (t >> 8) & 255, t & 255); break;
    default: Put(o, 0, 0, 0, 0); break;
  }
}

inline float Depth(Kind k, u32 t) {
  switch (k) {
    case Kind::D24S8: return float(t >> 8) / 16777215.0f;
    case Kind::F24S8: return F24(t >> 8);
    case Kind::D16: return float(t & 0xFFFF) / 65535.0f;
    case Kind::F16: return F16(t & 0xFFFF);
    default: return 0.0f;
  }
}

inline u32 Load(const u8* p, u32 bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return u32(p[0]) | u32(p[1]) << 8;
    default: {
      u32 v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// One texel as an ARGB word (B8G8R8A8 in memory).
inline u32 TexelWord(Kind k, u32 t) {
  u8 o[4];
  Texel(k, t, nullptr, o);
  u32 v;
  std::memcpy(&v, o, 4);
  return v;
}

// Every value of an 8-bit or 16-bit format as an ARGB word, made once per format.
template <u32 N>
const u32* MakeTable(Kind k) {
  static std::mutex lock;
  static std::vector<u32> tables[32];
  std::lock_guard<std::mutex> g(lock);
  std::vector<u32>& t = tables[u32(k) & 31];
  if (t.empty()) {
    t.resize(N);
    for (u32 v = 0; v < N; ++v) t[v] = TexelWord(k, v);
  }
  return t.data();
}
const u32* Table8(Kind k) { return MakeTable<256>(k); }
const u32* Table16(Kind k) { return MakeTable<65536>(k); }

// One level to decode: the guest bytes, the output rows, and for a swizzled level the offsets of
// each column, row and slice.
struct Plane {
  const u8* src;
  u8* dst;
  u32 w, h, z;
  u32 src_pitch, dst_pitch;  // bytes per row (linear source; output)
  std::vector<u32> sx, sy, sz;
};

template <u32 B>
inline u32 LoadAt(const u8* p) {
  if constexpr (B == 1) {
    return p[0];
  } else if constexpr (B == 2) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
}
inline void Store(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// The map of texels already in the output's layout (A8R8G8B8): copied as they are.
struct Same {
  u32 operator()(u32 t) const { return t; }
};
// The map of a table of every value of the format (8-bit and 16-bit formats, palettes).
struct Lookup {
  const u32* lut;
  u32 operator()(u32 t) const { return lut[t]; }
};

// The common 16-bit colour formats, eight texels at a time (sixteen with AVX2): each channel
// widened to 8 bits rounded to the nearest, (v * 255 + top / 2) / top, as (v * m + c) >> 6 with
// m and c chosen to be exact for every value of 5 and 6 bits.
// The multipliers are hidden from the compiler, which would otherwise make each multiply three
// or four shifts and adds.
inline __m128i Opaque(__m128i v) {
  asm("" : "+x"(v));
  return v;
}
inline __m128i Widen5(__m128i v) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, Opaque(_mm_set1_epi16(527))), _mm_set1_epi16(23)), 6);
}
inline __m128i Widen6(__m128i v) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, Opaque(_mm_set1_epi16(259))), _mm_set1_epi16(33)), 6);
}
// Eight texels from 16-bit channel values (0..255 each) to B8G8R8A8: the first four at `lo`, the
// other four at `hi`.
inline void Put8(u8* lo, u8* hi, __m128i r, __m128i g, __m128i b, __m128i a) {
  const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8)), ra = _mm_or_si128(r, _mm_slli_epi16(a, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm_unpackhi_epi16(bg, ra));
}
inline __m128i Bits16(__m128i t, int shift, int mask) {
  return _mm_and_si128(_mm_srli_epi16(t, shift), _mm_set1_epi16(short(mask)));
}

// The same for 256-bit vectors, used only where the CPU has AVX2 (Avx2()). Put16 stores the
// texels 0-3 of each 128-bit half one after the other at `lo` (32 bytes), the texels 4-7 of each
// at `hi`.
#define GPU_AVX2 __attribute__((target("avx2")))
GPU_AVX2 inline __m256i Opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}
GPU_AVX2 inline __m256i Widen5(__m256i v) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(v, Opaque(_mm256_set1_epi16(527))), _mm256_set1_epi16(23)), 6);
}
GPU_AVX2 inline __m256i Widen6(__m256i v) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(v, Opaque(_mm256_set1_epi16(259))), _mm256_set1_epi16(33)), 6);
}
GPU_AVX2 inline void Put16(u8* lo, u8* hi, __m256i r, __m256i g, __m256i b, __m256i a) {
  const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8)), ra = _mm256_or_si256(r, _mm256_slli_epi16(a, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), _mm256_unpackhi_epi16(bg, ra));
}
GPU_AVX2 inline __m256i Bits16(__m256i t, int shift, int mask) {
  return _mm256_and_si256(_mm256_srli_epi16(t, shift), _mm256_set1_epi16(short(mask)));
}

// The same for 512-bit vectors, used only where the CPU has AVX-512 with byte and word
// instructions and byte permutes (Avx512()). Put32 stores texels 0-3 of each 128-bit quarter
// one after the other at `lo` (64 bytes), texels 4-7 of each at `hi`.
#define GPU_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
GPU_AVX512 inline __m512i Opaque(__m512i v) {
  asm("" : "+v"(v));
  return v;
}
GPU_AVX512 inline __m512i Widen5(__m512i v) {
  return _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(v, Opaque(_mm512_set1_epi16(527))), _mm512_set1_epi16(23)), 6);
}
GPU_AVX512 inline __m512i Widen6(__m512i v) {
  return _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(v, Opaque(_mm512_set1_epi16(259))), _mm512_set1_epi16(33)), 6);
}
GPU_AVX512 inline void Put32(u8* lo, u8* hi, __m512i r, __m512i g, __m512i b, __m512i a) {
  const __m512i bg = _mm512_or_si512(b, _mm512_slli_epi16(g, 8)), ra = _mm512_or_si512(r, _mm512_slli_epi16(a, 8));
  _mm512_storeu_si512(lo, _mm512_unpacklo_epi16(bg, ra));
  _mm512_storeu_si512(hi, _mm512_unpackhi_epi16(bg, ra));
}
GPU_AVX512 inline __m512i Bits16(__m512i t, int shift, int mask) {
  return _mm512_and_si512(_mm512_srli_epi16(t, shift), _mm512_set1_epi16(short(mask)));
}

struct R5G6B5 {
  const u32* lut;  // for single texels
  u32 operator()(u32 t) const { return lut[t]; }
  static void Eight(__m128i t, u8* lo, u8* hi) {
    Put8(lo, hi, Widen5(_mm_srli_epi16(t, 11)), Widen6(Bits16(t, 5, 63)), Widen5(Bits16(t, 0, 31)),
         _mm_set1_epi16(255));
  }
  GPU_AVX2 static void Sixteen(__m256i t, u8* lo, u8* hi) {
    Put16(lo, hi, Widen5(_mm256_srli_epi16(t, 11)), Widen6(Bits16(t, 5, 63)), Widen5(Bits16(t, 0, 31)),
          _mm256_set1_epi16(255));
  }
  GPU_AVX512 static void ThirtyTwo(__m512i t, u8* lo, u8* hi) {
    Put32(lo, hi, Widen5(_mm512_srli_epi16(t, 11)), Widen6(Bits16(t, 5, 63)), Widen5(Bits16(t, 0, 31)),
          _mm512_set1_epi16(255));
  }
};
template <bool kAlpha>
struct R5G5B5 {
  const u32* lut;
  u32 operator()(u32 t) const { return lut[t]; }
  static void Eight(__m128i t, u8* lo, u8* hi) {
    const __m128i a = kAlpha ? _mm_mullo_epi16(_mm_srli_epi16(t, 15), _mm_set1_epi16(255)) : _mm_set1_epi16(255);
    Put8(lo, hi, Widen5(Bits16(t, 10, 31)), Widen5(Bits16(t, 5, 31)), Widen5(Bits16(t, 0, 31)), a);
  }
  GPU_AVX2 static void Sixteen(__m256i t, u8* lo, u8* hi) {
    const __m256i a =
        kAlpha ? _mm256_mullo_epi16(_mm256_srli_epi16(t, 15), _mm256_set1_epi16(255)) : _mm256_set1_epi16(255);
    Put16(lo, hi, Widen5(Bits16(t, 10, 31)), Widen5(Bits16(t, 5, 31)), Widen5(Bits16(t, 0, 31)), a);
  }
  GPU_AVX512 static void ThirtyTwo(__m512i t, u8* lo, u8* hi) {
    const __m512i a =
        kAlpha ? _mm512_mullo_epi16(_mm512_srli_epi16(t, 15), _mm512_set1_epi16(255)) : _mm512_set1_epi16(255);
    Put32(lo, hi, Widen5(Bits16(t, 10, 31)), Widen5(Bits16(t, 5, 31)), Widen5(Bits16(t, 0, 31)), a);
  }
};
struct A4R4G4B4 {
  const u32* lut;
  u32 operator()(u32 t) const { return lut[t]; }
  static void Eight(__m128i t, u8* lo, u8* hi) {
    const __m128i k = _mm_set1_epi16(17);
    Put8(lo, hi, _mm_mullo_epi16(Bits16(t, 8, 15), k), _mm_mullo_epi16(Bits16(t, 4, 15), k),
         _mm_mullo_epi16(Bits16(t, 0, 15), k), _mm_mullo_epi16(_mm_srli_epi16(t, 12), k));
  }
  GPU_AVX2 static void Sixteen(__m256i t, u8* lo, u8* hi) {
    const __m256i k = _mm256_set1_epi16(17);
    Put16(lo, hi, _mm256_mullo_epi16(Bits16(t, 8, 15), k), _mm256_mullo_epi16(Bits16(t, 4, 15), k),
          _mm256_mullo_epi16(Bits16(t, 0, 15), k), _mm256_mullo_epi16(_mm256_srli_epi16(t, 12), k));
  }
  GPU_AVX512 static void ThirtyTwo(__m512i t, u8* lo, u8* hi) {
    const __m512i k = _mm512_set1_epi16(17);
    Put32(lo, hi, _mm512_mullo_epi16(Bits16(t, 8, 15), k), _mm512_mullo_epi16(Bits16(t, 4, 15), k),
          _mm512_mullo_epi16(Bits16(t, 0, 15), k), _mm512_mullo_epi16(_mm512_srli_epi16(t, 12), k));
  }
};
template <typename Map, typename = void>
struct HasEight : std::false_type {};
template <typename Map>
struct HasEight<Map, std::void_t<decltype(&Map::Eight)>> : std::true_type {};

// Whether this CPU and system run AVX2 code (the system saving the 256-bit registers included).
// GPU_DECODE_SSE2 builds the decoder without it, as on a CPU that has only SSE2.
bool Avx2() {
#ifdef GPU_DECODE_SSE2
  return false;
#else
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
#endif
}

// Whether it runs the 512-bit code below: AVX-512 with byte and word instructions and byte
// permutes (VBMI), the system saving the 512-bit registers. GPU_DECODE_AVX2 (and
// GPU_DECODE_SSE2) build the decoder without it, as on a CPU that has at most AVX2.
bool Avx512() {
#if defined(GPU_DECODE_SSE2) || defined(GPU_DECODE_AVX2)
  return false;
#else
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return yes;
#endif
}

// One row of `w` texels of B bytes to B8G8R8A8.
template <u32 B, typename Map>
inline void Row(const u8* __restrict src, u8* __restrict o, u32 w, const Map map) {
  u32 x = 0;
  if constexpr (std::is_same_v<Map, Same>) {
    std::memcpy(o, src, size_t(w) * 4);
    return;
  } else if constexpr (HasEight<Map>::value) {
    for (; x + 8 <= w; x += 8)
      Map::Eight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + B * x)), o + 4 * x, o + 4 * x + 16);
  } else if constexpr (std::is_same_v<Map, Lookup>) {
    // Four lookups, two stores.
    const u32* __restrict lut = map.lut;
    const u8* s = src;
    u8* d = o;
    for (const u8* end = src + size_t(w & ~3u) * B; s < end; s += 4 * B, d += 16) {
      const u64 a = lut[LoadAt<B>(s)] | u64(lut[LoadAt<B>(s + B)]) << 32;
      const u64 b = lut[LoadAt<B>(s + 2 * B)] | u64(lut[LoadAt<B>(s + 3 * B)]) << 32;
      std::memcpy(d, &a, 8);
      std::memcpy(d + 8, &b, 8);
    }
    x = w & ~3u;
  }
  for (; x < w; ++x) Store(o + 4 * x, map(LoadAt<B>(src + B * x)));
}

// The 16-bit colour formats' rows with AVX2, sixteen texels at a time: the lanes' halves are
// crossed first so that each half of the result is eight texels in order.
template <u32 B, typename Map>
GPU_AVX2 void WideRow(const u8* __restrict src, u8* __restrict o, u32 w, const Map map) {
  u32 x = 0;
  for (; x + 16 <= w; x += 16)
    Map::Sixteen(_mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + B * x)),
                                          _MM_SHUFFLE(3, 1, 2, 0)),
                 o + 4 * x, o + 4 * x + 32);
  Row<B>(src + B * x, o + 4 * x, w - x, map);
}

// A row of 4x4 blocks of 8-bit texels through a table, straight into the four rows: each half
// of a block (texels 0-7, 8-15) holds two rows, (0 1 4 5) and (2 3 6 7).
void LookupBlockRow(const u8* src, const u32* sx, u32 w, const u32* __restrict lut, u8* o, size_t pitch) {
  for (u32 bx = 0; bx < w; bx += 4) {
    const u8* blk = src + sx[bx];
    u8* d = o + size_t(bx) * 4;
    for (u32 half = 0; half < 2; ++half, d += 2 * pitch) {
      u32 a, b;
      std::memcpy(&a, blk + 8 * half, 4);
      std::memcpy(&b, blk + 8 * half + 4, 4);
      const u32 t0 = lut[a & 255], t1 = lut[a >> 8 & 255], t2 = lut[a >> 16 & 255], t3 = lut[a >> 24];
      const u32 t4 = lut[b & 255], t5 = lut[b >> 8 & 255], t6 = lut[b >> 16 & 255], t7 = lut[b >> 24];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_setr_epi32(int(t0), int(t1), int(t4), int(t5)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + pitch), _mm_setr_epi32(int(t2), int(t3), int(t6), int(t7)));
    }
  }
}

// The four rows of a row of 4x4 blocks (`src` at its first block), texels as they are, into
// rows `pitch` bytes apart. A block's rows are texels (0,1,4,5), (2,3,6,7), (8,9,12,13),
// (10,11,14,15) of it.
template <u32 B>
void BlockRow(const u8* src, const u32* sx, u32 w, u8* dst, size_t pitch) {
  u32 bx = 0;
  if constexpr (B == 1) {
    // Four blocks at a time: pairs of texels (16-bit lanes) 0 2 | 1 3 | 4 6 | 5 7 make the rows.
    for (; bx + 16 <= w; bx += 16) {
      __m128i q[4];
      for (int i = 0; i < 4; ++i) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + sx[bx + 4 * i]));
        q[i] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      }
      // q[i] holds block i's rows 0..3 as 32-bit lanes: transpose the 4x4 of lanes.
      const __m128i t0 = _mm_unpacklo_epi32(q[0], q[1]), t1 = _mm_unpacklo_epi32(q[2], q[3]);
      const __m128i t2 = _mm_unpackhi_epi32(q[0], q[1]), t3 = _mm_unpackhi_epi32(q[2], q[3]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bx), _mm_unpacklo_epi64(t0, t1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + pitch + bx), _mm_unpackhi_epi64(t0, t1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * pitch + bx), _mm_unpacklo_epi64(t2, t3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * pitch + bx), _mm_unpackhi_epi64(t2, t3));
    }
  } else if constexpr (B == 2) {
    for (; bx < w; bx += 4) {
      const u8* blk = src + size_t(sx[bx]) * 2;
      // Texel pairs (32-bit lanes) 0 2 | 1 3 of each half make its two rows.
      const __m128i lo = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk)), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i hi =
          _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16)), _MM_SHUFFLE(3, 1, 2, 0));
      u8* o = dst + size_t(bx) * 2;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + pitch), _mm_unpackhi_epi64(lo, lo));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * pitch), hi);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3 * pitch), _mm_unpackhi_epi64(hi, hi));
    }
  } else {
    for (; bx < w; bx += 4) {
      const u8* blk = src + size_t(sx[bx]) * 4;
      const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk));
      const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16));
      const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 32));
      const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 48));
      u8* o = dst + size_t(bx) * 4;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(q0, q1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + pitch), _mm_unpackhi_epi64(q0, q1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * pitch), _mm_unpacklo_epi64(q2, q3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * pitch), _mm_unpackhi_epi64(q2, q3));
    }
  }
  for (; bx < w; bx += 4) {
    const u8* blk = src + size_t(sx[bx]) * B;
    static constexpr u8 kRow[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
    for (u32 r = 0; r < 4; ++r)
      for (u32 i = 0; i < 4; ++i) std::memcpy(dst + r * pitch + size_t(bx + i) * B, blk + kRow[r][i] * B, B);
  }
}

// Every texel of a level of B-byte texels, each made an ARGB word by `map`. Swizzled 2D levels
// whose sides are multiples of 4 go by rows of 4x4 blocks, which lie whole in guest memory (the
// lowest four bits of a texel's place are x0, y0, x1, y1): four rows are put in order at once
// (into the output when the texels need no change or are a common 16-bit colour format, which is
// converted on the way; else into a small buffer that is then converted row by row).
// The 16-bit colour formats' rows of blocks with AVX2, `h` rows of texels from `src` on (rows
// of blocks at sy[0], sy[4], ...): blocks two at a time, each 256-bit vector holding one half of
// two blocks side by side, so that each result half is a row of eight texels.
template <typename Map>
GPU_AVX2 void WideBlocks(const u8* src, const u32* sx, const u32* sy, u32 w, u32 h, u8* dst, size_t pitch) {
  for (u32 by = 0; by < h; by += 4) {
    const u8* row = src + size_t(sy[by]) * 2;
    u8* o = dst + size_t(by) * pitch;
    u32 bx = 0;
    for (; bx + 8 <= w; bx += 8) {
      const u8* left = row + size_t(sx[bx]) * 2;
      const u8* right = row + size_t(sx[bx + 4]) * 2;
      u8* d = o + size_t(bx) * 4;
      for (u32 half = 0; half < 2; ++half, d += 2 * pitch) {
        const __m256i t = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 16 * half)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 16 * half)));
        Map::Sixteen(_mm256_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0)), d, d + pitch);
      }
    }
    for (; bx < w; bx += 4) {
      const u8* blk = row + size_t(sx[bx]) * 2;
      u8* d = o + size_t(bx) * 4;
      for (u32 half = 0; half < 2; ++half, d += 2 * pitch) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * half));
        Map::Eight(_mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0)), d, d + pitch);
      }
    }
  }
}

// The 512-bit decode. Swizzled levels go by groups of four blocks side by side (16 texels by 4
// rows), linear rows 64 texels (8-bit) or 32 texels (16-bit) at a time: one permute puts a
// group's texels in the order in which the conversion writes its rows.
constexpr u32 InBlock(u32 x, u32 y) { return (x & 1) | (y & 1) << 1 | (x >> 1 & 1) << 2 | (y >> 1 & 1) << 3; }

struct Orders {
  // Bytes through tables (Look64): texel 4q + j of output row k comes from position 16q + 4k + j.
  u8 block8[64];  // within each 128-bit quarter (the block at x = 4q): InBlock(j, k)
  u8 row8[64];    // of 64 texels in a row: 16k + 4q + j
  // 16-bit (ThirtyTwo): positions 8q + j are written to `lo`, 8q + 4 + j to `hi`, as texel 4q + j.
  u16 block16[2][32];  // rows 0 and 1, rows 2 and 3 of two registers of two blocks each
  u16 row16[32];       // of 32 texels in a row: 0-15 to `lo`, 16-31 to `hi`
  u8 split[64];        // sixteen ARGB words to 16 bytes of each channel
  // 32-bit texels as they are: of two blocks' texel pairs, rows 0 and 1, rows 2 and 3.
  u64 block32[2][8];
  constexpr Orders() : block8(), row8(), block16(), row16(), split(), block32() {
    for (u32 half = 0; half < 2; ++half)
      for (u32 r = 0; r < 2; ++r)
        for (u32 i = 0; i < 4; ++i)  // pairs 0 2 (row 0), 1 3 (row 1); 4 6, 5 7 in the block's other half
          block32[half][4 * r + i] = 8 * (i >> 1) + 4 * half + r + 2 * (i & 1);
    for (u32 q = 0; q < 4; ++q)
      for (u32 k = 0; k < 4; ++k)
        for (u32 j = 0; j < 4; ++j) {
          block8[16 * q + 4 * k + j] = u8(InBlock(j, k));
          row8[16 * q + 4 * k + j] = u8(16 * k + 4 * q + j);
          split[16 * k + 4 * q + j] = u8(4 * (4 * q + j) + k);
        }
    for (u32 q = 0; q < 4; ++q)
      for (u32 j = 0; j < 4; ++j) {
        for (u32 half = 0; half < 2; ++half) {
          block16[half][8 * q + j] = u16(16 * q + InBlock(j, 2 * half));
          block16[half][8 * q + 4 + j] = u16(16 * q + InBlock(j, 2 * half + 1));
        }
        row16[8 * q + j] = u16(4 * q + j);
        row16[8 * q + 4 + j] = u16(16 + 4 * q + j);
      }
  }
};
constexpr Orders kOrders;

GPU_AVX512 inline __m512i Load512(const void* p) { return _mm512_loadu_si512(p); }
// Four blocks of 8-bit texels, one to each 128-bit quarter; two of 16-bit texels, one to each half.
GPU_AVX512 inline __m512i Blocks8(const u8* a, const u8* b, const u8* c, const u8* d) {
  auto q = [](const u8* p) GPU_AVX512 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m512i v = _mm512_inserti32x4(_mm512_castsi128_si512(q(a)), q(b), 1);
  return _mm512_inserti32x4(_mm512_inserti32x4(v, q(c), 2), q(d), 3);
}
GPU_AVX512 inline __m512i Blocks16(const u8* a, const u8* b) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
}

// A table of 256 ARGB words as its four channels' bytes (B, G, R, A), 256 bytes each.
struct ByteTables {
  u8 c[4][256];
};
GPU_AVX512 void SplitTable(const u32* lut, ByteTables& t) {
  const __m512i split = Load512(kOrders.split);
  for (u32 i = 0; i < 256; i += 16) {
    const __m512i v = _mm512_permutexvar_epi8(split, Load512(lut + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.c[0] + i), _mm512_castsi512_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.c[1] + i), _mm512_extracti32x4_epi32(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.c[2] + i), _mm512_extracti32x4_epi32(v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t.c[3] + i), _mm512_extracti32x4_epi32(v, 3));
  }
}
struct Tables512 {
  __m512i t[4][4];  // channel, quarter of the 256 values
};
GPU_AVX512 inline void LoadTables(const ByteTables& b, Tables512& t) {
#pragma GCC unroll 4
  for (u32 c = 0; c < 4; ++c)
#pragma GCC unroll 4
    for (u32 q = 0; q < 4; ++q) t.t[c][q] = Load512(b.c[c] + 64 * q);
}
// 64 8-bit texels through the tables into four output rows of 16 (see Orders).
GPU_AVX512 inline void Look64(__m512i i, const Tables512& t, u8* o0, u8* o1, u8* o2, u8* o3) {
  const __mmask64 high = _mm512_movepi8_mask(i);
  __m512i c[4];
#pragma GCC unroll 4
  for (u32 k = 0; k < 4; ++k)
    c[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t.t[k][0], i, t.t[k][1]),
                                  _mm512_permutex2var_epi8(t.t[k][2], i, t.t[k][3]));
  const __m512i bg_lo = _mm512_unpacklo_epi8(c[0], c[1]), bg_hi = _mm512_unpackhi_epi8(c[0], c[1]);
  const __m512i ra_lo = _mm512_unpacklo_epi8(c[2], c[3]), ra_hi = _mm512_unpackhi_epi8(c[2], c[3]);
  _mm512_storeu_si512(o0, _mm512_unpacklo_epi16(bg_lo, ra_lo));
  _mm512_storeu_si512(o1, _mm512_unpackhi_epi16(bg_lo, ra_lo));
  _mm512_storeu_si512(o2, _mm512_unpacklo_epi16(bg_hi, ra_hi));
  _mm512_storeu_si512(o3, _mm512_unpackhi_epi16(bg_hi, ra_hi));
}

// Swizzled 8-bit texels through a table, `h` rows of `w` from `src` on (as WideBlocks).
GPU_AVX512 void LookupBlocks512(const u8* src, const u32* sx, const u32* sy, u32 w, u32 h, const ByteTables& bytes,
                                const u32* lut, u8* dst, size_t pitch) {
  Tables512 t;
  LoadTables(bytes, t);
  const __m512i order = Load512(kOrders.block8);
  for (u32 by = 0; by < h; by += 4) {
    const u8* row = src + sy[by];
    u8* o = dst + size_t(by) * pitch;
    u32 bx = 0;
    for (; bx + 16 <= w; bx += 16) {
      const __m512i v = Blocks8(row + sx[bx], row + sx[bx + 4], row + sx[bx + 8], row + sx[bx + 12]);
      u8* d = o + size_t(bx) * 4;
      Look64(_mm512_shuffle_epi8(v, order), t, d, d + pitch, d + 2 * pitch, d + 3 * pitch);
    }
    if (bx < w) LookupBlockRow(row, sx + bx, w - bx, lut, o + size_t(bx) * 4, pitch);
  }
}

// A linear row of 8-bit texels through a table.
GPU_AVX512 void LookupRow512(const u8* src, u8* o, u32 w, const ByteTables& bytes, const u32* lut) {
  Tables512 t;
  LoadTables(bytes, t);
  const __m512i order = Load512(kOrders.row8);
  u32 x = 0;
  for (; x + 64 <= w; x += 64) {
    u8* d = o + size_t(x) * 4;
    Look64(_mm512_permutexvar_epi8(order, Load512(src + x)), t, d, d + 64, d + 128, d + 192);
  }
  Row<1>(src + x, o + size_t(x) * 4, w - x, Lookup{lut});
}

// The 16-bit colour formats' swizzled texels (as WideBlocks), four blocks at a time.
template <typename Map>
GPU_AVX512 void WideBlocks512(const u8* src, const u32* sx, const u32* sy, u32 w, u32 h, u8* dst, size_t pitch) {
  const __m512i top = Load512(kOrders.block16[0]), bottom = Load512(kOrders.block16[1]);
  for (u32 by = 0; by < h; by += 4) {
    const u8* row = src + size_t(sy[by]) * 2;
    u8* o = dst + size_t(by) * pitch;
    u32 bx = 0;
    for (; bx + 16 <= w; bx += 16) {
      const __m512i a = Blocks16(row + size_t(sx[bx]) * 2, row + size_t(sx[bx + 4]) * 2);
      const __m512i b = Blocks16(row + size_t(sx[bx + 8]) * 2, row + size_t(sx[bx + 12]) * 2);
      u8* d = o + size_t(bx) * 4;
      Map::ThirtyTwo(_mm512_permutex2var_epi16(a, top, b), d, d + pitch);
      Map::ThirtyTwo(_mm512_permutex2var_epi16(a, bottom, b), d + 2 * pitch, d + 3 * pitch);
    }
    for (; bx < w; bx += 4) {
      const u8* blk = row + size_t(sx[bx]) * 2;
      u8* d = o + size_t(bx) * 4;
      for (u32 half = 0; half < 2; ++half, d += 2 * pitch) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * half));
        Map::Eight(_mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0)), d, d + pitch);
      }
    }
  }
}

// Swizzled 32-bit texels as they are (as BlockRow<4>), four blocks at a time.
GPU_AVX512 void CopyBlocks512(const u8* src, const u32* sx, const u32* sy, u32 w, u32 h, u8* dst, size_t pitch) {
  const __m512i top = Load512(kOrders.block32[0]), bottom = Load512(kOrders.block32[1]);
  for (u32 by = 0; by < h; by += 4) {
    const u8* row = src + size_t(sy[by]) * 4;
    u8* o = dst + size_t(by) * pitch;
    u32 bx = 0;
    for (; bx + 16 <= w; bx += 16) {
      const __m512i b0 = Load512(row + size_t(sx[bx]) * 4), b1 = Load512(row + size_t(sx[bx + 4]) * 4);
      const __m512i b2 = Load512(row + size_t(sx[bx + 8]) * 4), b3 = Load512(row + size_t(sx[bx + 12]) * 4);
      // Each of these holds a row of two blocks in each half.
      const __m512i a01 = _mm512_permutex2var_epi64(b0, top, b1), a23 = _mm512_permutex2var_epi64(b0, bottom, b1);
      const __m512i b01 = _mm512_permutex2var_epi64(b2, top, b3), b23 = _mm512_permutex2var_epi64(b2, bottom, b3);
      u8* d = o + size_t(bx) * 4;
      _mm512_storeu_si512(d, _mm512_shuffle_i64x2(a01, b01, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm512_storeu_si512(d + pitch, _mm512_shuffle_i64x2(a01, b01, _MM_SHUFFLE(3, 2, 3, 2)));
      _mm512_storeu_si512(d + 2 * pitch, _mm512_shuffle_i64x2(a23, b23, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm512_storeu_si512(d + 3 * pitch, _mm512_shuffle_i64x2(a23, b23, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    if (bx < w) BlockRow<4>(row, sx + bx, w - bx, o + size_t(bx) * 4, pitch);
  }
}

// A linear row of a 16-bit colour format, 32 texels at a time.
template <u32 B, typename Map>
GPU_AVX512 void WideRow512(const u8* src, u8* o, u32 w, const Map map) {
  const __m512i order = Load512(kOrders.row16);
  u32 x = 0;
  for (; x + 32 <= w; x += 32)
    Map::ThirtyTwo(_mm512_permutexvar_epi16(order, Load512(src + B * x)), o + 4 * x, o + 4 * x + 64);
  Row<B>(src + B * x, o + 4 * x, w - x, map);
}

// How wide the 16-bit colour formats and table look-ups go: 0 SSE2, 1 AVX2, 2 AVX-512.
u32 Width() { return Avx512() ? 2 : Avx2() ? 1 : 0; }

template <u32 B, typename Map>
void AnyRow(u32 width, const u8* src, u8* o, u32 w, const Map map) {
  if constexpr (HasEight<Map>::value) {
    if (width == 2) return WideRow512<B>(src, o, w, map);
    if (width == 1) return WideRow<B>(src, o, w, map);
  }
  Row<B>(src, o, w, map);
}

// Every texel of a level of B-byte texels, each made an ARGB word by `map`. Swizzled 2D levels
// whose sides are multiples of 4 go by rows of 4x4 blocks, which lie whole in guest memory (the
// lowest four bits of a texel's place are x0, y0, x1, y1): four rows are put in order at once
// (into the output when the texels need no change or are a common 16-bit colour format, which is
// converted on the way; else into a small buffer that is then converted row by row).
template <u32 B, typename Map>
void Texels(const Plane& p, bool linear, Map map) {
  const u32 w = p.w, h = p.h;
  constexpr bool kLookup = B == 1 && std::is_same_v<Map, Lookup>;
  constexpr bool kSame = std::is_same_v<Map, Same>;
  const u32 width = HasEight<Map>::value || kLookup || kSame ? Width() : 0;
  // Table look-ups with AVX-512 go through the table's bytes.
  ByteTables bytes;
  if constexpr (kLookup) {
    if (width == 2) SplitTable(map.lut, bytes);
  }
  if (linear) {
    for (u32 k = 0; k < p.z; ++k)
      for (u32 y = 0; y < h; ++y) {
        const u8* src = p.src + (size_t(k) * h + y) * p.src_pitch;
        u8* o = p.dst + (size_t(k) * h + y) * p.dst_pitch;
        if constexpr (kLookup) {
          if (width == 2) {
            LookupRow512(src, o, w, bytes, map.lut);
            continue;
          }
        }
        AnyRow<B>(width, src, o, w, map);
      }
    return;
  }
  if (p.z == 1 && w >= 4 && h >= 4 && w % 4 == 0 && h % 4 == 0) {
    const size_t pitch = p.dst_pitch;
    // Tiles of sides a power of two up to both sides lie whole in guest memory (their places'
    // low bits are x0 y0 x1 y1 ..., the longer side's alone above the shorter's): levels of
    // power-of-two sides go tile by tile, so that the guest bytes are read in order, a page at
    // a time. The columns' and rows' places within a tile are the first entries of sx and sy.
    // The 512-bit code goes faster by whole rows of blocks, its writes then running along the
    // output's rows.
    const bool tiled = (w & (w - 1)) == 0 && (h & (h - 1)) == 0 && width != 2;
    const u32 side = B == 1 ? 64u : 32u;
    const u32 tw = tiled ? std::min(side, w) : w, th = tiled ? std::min(side, h) : h;
    thread_local std::vector<u8> rows;
    if constexpr (!std::is_same_v<Map, Same> && !HasEight<Map>::value && !(B == 1 && std::is_same_v<Map, Lookup>))
      rows.resize(size_t(tw) * B * 4);
    for (u32 ty = 0; ty < h; ty += th)
      for (u32 tx = 0; tx < w; tx += tw) {
        const u8* tile = p.src + size_t(p.sx[tx] | p.sy[ty]) * B;
        u8* to = p.dst + size_t(ty) * pitch + size_t(tx) * 4;
        if constexpr (HasEight<Map>::value) {
          if (width == 2) {
            WideBlocks512<Map>(tile, p.sx.data(), p.sy.data(), tw, th, to, pitch);
            continue;
          }
          if (width == 1) {
            WideBlocks<Map>(tile, p.sx.data(), p.sy.data(), tw, th, to, pitch);
            continue;
          }
        }
        if constexpr (kSame) {
          if (width == 2) {
            CopyBlocks512(tile, p.sx.data(), p.sy.data(), tw, th, to, pitch);
            continue;
          }
        }
        if constexpr (kLookup) {
          if (width == 2) {
            LookupBlocks512(tile, p.sx.data(), p.sy.data(), tw, th, bytes, map.lut, to, pitch);
            continue;
          }
        }
        for (u32 by = 0; by < th; by += 4) {
          const u8* src = tile + size_t(p.sy[by]) * B;
          u8* o = to + size_t(by) * pitch;
          if constexpr (std::is_same_v<Map, Same>) {
            BlockRow<4>(src, p.sx.data(), tw, o, pitch);
          } else if constexpr (HasEight<Map>::value) {
            // The 16-bit colour formats: each half of a block (texel pairs 0 2 | 1 3 make its
            // two rows) converted straight into its rows.
            for (u32 bx = 0; bx < tw; bx += 4) {
              const u8* blk = src + size_t(p.sx[bx]) * B;
              u8* d = o + size_t(bx) * 4;
              for (u32 half = 0; half < 2; ++half, d += 2 * pitch) {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * half));
                Map::Eight(_mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0)), d, d + pitch);
              }
            }
          } else if constexpr (B == 1 && std::is_same_v<Map, Lookup>) {
            LookupBlockRow(src, p.sx.data(), tw, map.lut, o, pitch);
          } else {
            BlockRow<B>(src, p.sx.data(), tw, rows.data(), size_t(tw) * B);
            for (u32 r = 0; r < 4; ++r) Row<B>(rows.data() + size_t(r) * tw * B, o + r * pitch, tw, map);
          }
        }
      }
    return;
  }
  for (u32 k = 0; k < p.z; ++k)
    for (u32 y = 0; y < h; ++y) {
      u8* o = p.dst + (size_t(k) * h + y) * p.dst_pitch;
      const u32 yz = p.sy[y] | p.sz[k];
      for (u32 x = 0; x < w; ++x) Store(o + 4 * x, map(LoadAt<B>(p.src + size_t(yz | p.sx[x]) * B)));
    }
}

}  // namespace

const FormatInfo& Format(u32 code) { return EntryOf(code).info; }
const std::vector<u32>& FormatCodes() { return Formats().codes; }

bool Describe(u32 header, TextureDesc& desc) {
  if (!header || !guest::Committed(header, sizeof(PixelContainerHeader))) return false;
  PixelContainerHeader h;
  std::memcpy(&h, guest::At(header), sizeof h);
  if (!IsPixelContainer(h.common)) return false;

  TextureDesc d;
  d.format = FormatCode(h.format);
  d.data = mem::VirtualFromPhysical(h.data);
  d.cube = (h.format & kFormatCubemap) ? 1 : 0;
  const FormatInfo& f = Format(d.format);
  bool ok = true;
  if (h.size) {
    d.linear = 1;
    d.width = SizeWidth(h.size);
    d.height = SizeHeight(h.size);
    d.pitch = SizePitch(h.size);
    d.levels = 1;
    d.depth = 1;
    u64 row = f.compressed ? u64((d.width + 3) / 4) * (f.compressed == 1 ? 8 : 16) : u64(d.width) * f.bits / 8;
    if (d.pitch < row) ok = false;
  } else {
    u32 lu = (h.format >> kFormatUSizeShift) & 0xF, lv = (h.format >> kFormatVSizeShift) & 0xF;
    u32 lp = (h.format >> kFormatPSizeShift) & 0xF;
    u32 dims = (h.format >> kFormatDimensionShift) & 0xF;
    if (dims < 3) lp = 0;
    if (lu > kMaxLog2Side || lv > kMaxLog2Side || lp > kMaxLog2Depth) ok = false;
    lu = std::min(lu, kMaxLog2Side), lv = std::min(lv, kMaxLog2Side), lp = std::min(lp, kMaxLog2Depth);
    d.width = 1u << lu;
    d.height = 1u << lv;
    d.depth = 1u << lp;
    if (d.cube && (d.width != d.height || d.depth != 1)) ok = false;
    u32 most = 1 + Log2Floor(std::max({d.width, d.height, d.depth}));
    d.levels = std::clamp((h.format >> kFormatLevelsShift) & 0xF, 1u, most);
    d.pitch = f.compressed ? ((d.width + 3) / 4) * (f.compressed == 1 ? 8 : 16) : d.width * f.bits / 8;
  }
  u64 total = TotalBytes(d);
  if (!ok || total > kMaxTextureBytes) {
    LOG_LIMITED(8, L::Warning, "texture: header %08X with an impossible size left out (format 0x%X, %ux%ux%u)",
                header, d.format, d.width, d.height, d.depth);
    return false;
  }
  if (!guest::Committed(d.data, total)) {
    LOG_LIMITED(8, L::Warning, "texture: %ux%u texture at %08X (header %08X) is not in memory, left out",
                d.width, d.height, d.data, header);
    return false;
  }
  desc = d;
  return true;
}

u8 TextureKind(const TextureDesc& desc) { return desc.cube ? 3 : desc.depth > 1 ? 2 : 1; }

u32 TotalSize(const TextureDesc& desc) {
  u64 total = TotalBytes(desc);
  return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(total);
}

LevelSpan LevelLayout(const TextureDesc& desc, u32 level, u32 face) {
  const FormatInfo& f = Format(desc.format);
  LevelSpan s;
  s.width = std::max(1u, desc.width >> level);
  s.height = std::max(1u, desc.height >> level);
  s.depth = std::max(1u, desc.depth >> level);
  s.offset = u64(face) * FaceStride(f, desc);
  for (u32 l = 0; l < level && l < desc.levels; ++l)
    s.offset += LevelBytes(f, desc, std::max(1u, desc.width >> l), std::max(1u, desc.height >> l),
                           std::max(1u, desc.depth >> l));
  s.size = LevelBytes(f, desc, s.width, s.height, s.depth);
  return s;
}

u32 SwizzleOffset(u32 x, u32 y, u32 z, u32 width, u32 height, u32 depth) {
  u32 out = 0, result = 0;
  for (u32 i = 0; i < 16; ++i) {
    if ((1u << i) < width) result |= ((x >> i) & 1) << out++;
    if ((1u << i) < height) result |= ((y >> i) & 1) << out++;
    if ((1u << i) < depth) result |= ((z >> i) & 1) << out++;
  }
  return result;
}

void DecodeLevel(const TextureDesc& desc, u32 level, u32 face, const u8* guest, const u32* palette,
                 std::vector<u8>& out, u32& pitch) {
  const Entry& e = EntryOf(desc.format);
  const FormatInfo& f = e.info;
  LevelSpan s = LevelLayout(desc, level, face);
  const u32 w = s.width, h = s.height, z = s.depth;
  bool valid = guest && level < desc.levels && face < (desc.cube ? 6u : 1u) && e.kind != Kind::Unknown;
  if (u64(w) * h * z > (1ull << 26)) {  // no console texture is this large
    out.clear();
    pitch = 0;
    return;
  }

  // The output is sized without being filled first: a level decoded again into the same
  // buffer writes every byte once.
  if (f.compressed) {
    u32 block = f.compressed == 1 ? 8 : 16;
    pitch = ((w + 3) / 4) * block;
    size_t bytes = size_t(pitch) * ((h + 3) / 4) * z;
    out.resize(bytes);
    if (valid)
      std::memcpy(out.data(), guest + s.offset, bytes);
    else
      std::memset(out.data(), 0, bytes);
    return;
  }
  pitch = w * 4;
  out.resize(size_t(pitch) * h * z);
  if (!valid) {
    std::memset(out.data(), 0, out.size());
    return;
  }

  const u8* base = guest + s.offset;
  const bool linear = desc.linear || !f.swizzled;
  // Rows of a linear level: the header's pitch for level 0 of an explicit size, else packed.
  const u32 src_pitch = u32(std::max<u64>(RowBytes(f, w), desc.linear ? desc.pitch : 0));
  Plane p{base, out.data(), w, h, z, src_pitch, pitch};

  if (e.kind == Kind::YUY2 || e.kind == Kind::UYVY) {
    const bool yuy2 = e.kind == Kind::YUY2;
    for (u32 y = 0; y < h; ++y) {
      const u8* row = base + size_t(y) * src_pitch;
      u8* o = out.data() + size_t(y) * pitch;
      for (u32 x = 0; x < w; ++x) {
        const u8* pair = row + (x & ~1u) * 2;
        int Y = yuy2 ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
        int U = yuy2 ? pair[1] : pair[0];
        int V = yuy2 ? pair[3] : pair[2];
        Yuv(o + x * 4, Y, U, V);
      }
    }
    return;
  }

  if (!linear) {
    p.sx.resize(RoundPow2(w)), p.sy.resize(RoundPow2(h)), p.sz.resize(RoundPow2(z));
    BuildSpread(u32(p.sx.size()), u32(p.sy.size()), u32(p.sz.size()), p.sx.data(), p.sy.data(), p.sz.data());
  }
  if (f.depth) {
    switch (e.kind) {
      case Kind::D24S8: return Texels<4>(p, linear, [](u32 t) { return FloatBits(Depth(Kind::D24S8, t)); });
      case Kind::F24S8: return Texels<4>(p, linear, [](u32 t) { return FloatBits(Depth(Kind::F24S8, t)); });
      case Kind::D16: return Texels<2>(p, linear, [](u32 t) { return FloatBits(Depth(Kind::D16, t)); });
      default: return Texels<2>(p, linear, [](u32 t) { return FloatBits(Depth(Kind::F16, t)); });
    }
  }
  switch (f.bits) {
    case 8: {
      // P8 through its palette (none: transparent black), the other 8-bit formats through a
      // table of their 256 values.
      static const u32 kNoPalette[256] = {};
      const u32* lut = e.kind == Kind::P8 ? (palette ? palette : kNoPalette) : Table8(e.kind);
      return Texels<1>(p, linear, Lookup{lut});
    }
    case 16: {
      const u32* lut = Table16(e.kind);
      switch (e.kind) {
        case Kind::R5G6B5: return Texels<2>(p, linear, R5G6B5{lut});
        case Kind::X1R5G5B5: return Texels<2>(p, linear, R5G5B5<false>{lut});
        case Kind::A1R5G5B5: return Texels<2>(p, linear, R5G5B5<true>{lut});
        case Kind::A4R4G4B4: return Texels<2>(p, linear, A4R4G4B4{lut});
        default: return Texels<2>(p, linear, Lookup{lut});
      }
    }
    default:
      switch (e.kind) {
        case Kind::A8R8G8B8: return Texels<4>(p, linear, Same{});
        case Kind::X8R8G8B8: return Texels<4>(p, linear, [](u32 t) { return t | 0xFF000000u; });
        case Kind::A8B8G8R8:
          return Texels<4>(p, linear, [](u32 t) { return (t & 0xFF00FF00u) | (t & 0xFF) << 16 | (t >> 16 & 0xFF); });
        case Kind::B8G8R8A8:
          return Texels<4>(p, linear, [](u32 t) { return t >> 24 | (t >> 8 & 0xFF00) | (t << 8 & 0xFF0000) | t << 24; });
        case Kind::R8G8B8A8: return Texels<4>(p, linear, [](u32 t) { return t >> 8 | t << 24; });
        default: return Texels<4>(p, linear, [k = e.kind](u32 t) { return TexelWord(k, t); });
      }
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
std::mutex g_dirty_lock;
std::vector<u64> g_dirty;  // per 4 KiB page of the 4 GiB space, made on first use
u64 g_dirty_epoch = 0;

u32 DirtyPage(u32 address) {
  return mem::VirtualFromPhysical(mem::PhysicalFromVirtual(address)) >> 12;
}
}  // namespace

void MarkDirty(u32 address, u32 size) {
  std::lock_guard<std::mutex> lock(g_dirty_lock);
  if (g_dirty.empty()) g_dirty.assign(1u << 20, 0);
  u64 epoch = ++g_dirty_epoch;
  u64 end = std::min<u64>(u64(address) + std::max(size, 1u), 1ull << 32);
  for (u64 a = address & ~0xFFFull; a < end; a += 4096) g_dirty[DirtyPage(u32(a))] = epoch;
}

u64 DirtyEpoch(u32 address) {
  std::lock_guard<std::mutex> lock(g_dirty_lock);
  return g_dirty.empty() ? 0 : g_dirty[DirtyPage(address)];
}

void SurfaceSize(const Surface& surface, u32& width, u32& height) {
  width = 640;
  height = 480;
  u32 common;
  if (!surface.header || !guest::Read32(surface.header, common) || !IsPixelContainer(common)) return;
  if (surface.size) {
    width = SizeWidth(surface.size);
    height = SizeHeight(surface.size);
  } else {
    width = 1u << ((surface.format >> kFormatUSizeShift) & 0xF);
    height = 1u << ((surface.format >> kFormatVSizeShift) & 0xF);
  }
}

bool MakePlane(const TextureDesc& desc, SurfacePlane& p) {
  p.d = desc;
  const FormatInfo& f = Format(p.d.format);
  if (f.compressed || f.bits < 8 || !f.bits || !p.d.width || !p.d.height) return false;
  p.bytes = f.bits / 8;
  p.linear = p.d.linear || !f.swizzled;
  if (p.linear && !p.d.pitch) p.d.pitch = p.d.width * p.bytes;
  p.sx.clear(), p.sy.clear();
  if (!p.linear) {
    p.sx.resize(p.d.width), p.sy.resize(p.d.height);
    BuildSpread(p.d.width, p.d.height, 1, p.sx.data(), p.sy.data(), nullptr);
  }
  return true;
}

void DecodeTexel(u32 code, const u8* texel, u8 bgra[4]) {
  const Entry& e = EntryOf(code);
  u32 bytes = e.info.bits / 8;
  if (!bytes || e.info.compressed) {
    std::memset(bgra, 0, 4);
    return;
  }
  Texel(e.kind, Load(texel, bytes > 4 ? 4 : bytes), nullptr, bgra);
}

namespace {
inline u32 Narrow(u32 v, u32 bits) { return (v * ((1u << bits) - 1) + 127) / 255; }
}  // namespace

bool EncodeTexel(u32 code, const u8 bgra[4], u8* texel) {
  const u32 b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
  u32 t = 0, bytes = 2;
  switch (EntryOf(code).kind) {
    case Kind::A8B8G8R8: t = r | g << 8 | b << 16 | a << 24, bytes = 4; break;
    case Kind::B8G8R8A8: t = a | r << 8 | g << 16 | b << 24, bytes = 4; break;
    case Kind::R8G8B8A8: t = a | b << 8 | g << 16 | r << 24, bytes = 4; break;
    case Kind::R5G6B5: t = Narrow(r, 5) << 11 | Narrow(g, 6) << 5 | Narrow(b, 5); break;
    case Kind::X1R5G5B5:
    case Kind::A1R5G5B5: t = (a >= 128 ? 0x8000 : 0) | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5); break;
    case Kind::A4R4G4B4: t = Narrow(a, 4) << 12 | Narrow(r, 4) << 8 | Narrow(g, 4) << 4 | Narrow(b, 4); break;
    case Kind::R6G5B5: t = Narrow(r, 6) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5); break;
    case Kind::R5G5B5A1: t = Narrow(r, 5) << 11 | Narrow(g, 5) << 6 | Narrow(b, 5) << 1 | (a >= 128 ? 1 : 0); break;
    case Kind::R4G4B4A4: t = Narrow(r, 4) << 12 | Narrow(g, 4) << 8 | Narrow(b, 4) << 4 | Narrow(a, 4); break;
    default:
      // The other 32-bit formats (the A8R8G8B8 family, and depth formats drawn as colour)
      // take the B8G8R8A8 bytes as they are: that is the ARGB word in memory.
      if (Format(code).bits != 32 || Format(code).compressed) return false;
      std::memcpy(texel, bgra, 4);
      return true;
  }
  for (u32 i = 0; i < bytes; ++i) texel[i] = u8(t >> (8 * i));
  return true;
}

namespace {
bool MakePlane(const Surface& s, SurfacePlane& p) {
  TextureDesc d;
  return s.header && Describe(s.header, d) && MakePlane(d, p);
}
}  // namespace

bool CopySurfaceMemory(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) {
  SurfacePlane a, b;
  if (!MakePlane(src, a) || !MakePlane(dst, b) || a.bytes != b.bytes) return false;
  struct R {
    i32 l, t, r, b;
  };
  struct P {
    i32 x, y;
  };
  std::vector<R> rs;
  std::vector<P> ps;
  constexpr u32 kMaxRects = 4096;
  if (rects && count) {
    if (count > kMaxRects || !guest::Committed(rects, u64(count) * 16) ||
        (points && !guest::Committed(points, u64(count) * 8)))
      return false;
    rs.resize(count);
    std::memcpy(rs.data(), guest::At(rects), size_t(count) * 16);
    if (points) {
      ps.resize(count);
      std::memcpy(ps.data(), guest::At(points), size_t(count) * 8);
    }
  } else {
    rs.push_back({0, 0, i32(a.d.width), i32(a.d.height)});
  }
  const u8* from = guest::At(a.d.data);
  u8* to = guest::MutableAt(b.d.data);
  u64 first = ~0ull, last = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    int64_t l = rs[i].l, t = rs[i].t, r = rs[i].r, bt = rs[i].b;
    int64_t dx = ps.empty() ? l : ps[i].x, dy = ps.empty() ? t : ps[i].y;
    // Clip to the source, then to the destination.
    if (l < 0) dx -= l, l = 0;
    if (t < 0) dy -= t, t = 0;
    r = std::min<int64_t>(r, a.d.width), bt = std::min<int64_t>(bt, a.d.height);
    if (dx < 0) l -= dx, dx = 0;
    if (dy < 0) t -= dy, dy = 0;
    r = std::min<int64_t>(r, l + (int64_t(b.d.width) - dx));
    bt = std::min<int64_t>(bt, t + (int64_t(b.d.height) - dy));
    if (r <= l || bt <= t) continue;
    for (int64_t y = t; y < bt; ++y) {
      u32 ty = u32(dy + (y - t));
      if (a.linear && b.linear) {
        u64 so = a.Offset(u32(l), u32(y)), d0 = b.Offset(u32(dx), ty);
        size_t n = size_t(r - l) * a.bytes;
        std::memmove(to + d0, from + so, n);
        first = std::min(first, d0), last = std::max(last, d0 + n);
      } else {
        for (int64_t x = l; x < r; ++x) {
          u64 so = a.Offset(u32(x), u32(y)), d0 = b.Offset(u32(dx + (x - l)), ty);
          std::memcpy(to + d0, from + so, a.bytes);
          first = std::min(first, d0), last = std::max(last, d0 + a.bytes);
        }
      }
    }
  }
  if (last > first) MarkDirty(u32(b.d.data + first), u32(last - first));
  return true;
}

MoviePlacement PlaceMovie(u32 movie_display, int shape, float frame_aspect) {
  MoviePlacement p;
  const float frame = std::max(frame_aspect, 4.0f / 3.0f);
  switch (movie_display) {
    case 1:  // stretch
      p.fill = true;
      p.aspect = frame;
      return p;
    case 2:  // 4:3
      return p;
    case 3: {  // zoom: the middle of the 4:3 picture at the frame's aspect
      p.aspect = frame;
      p.h = (4.0f / 3.0f) / frame;
      p.v = (1.0f - p.h) / 2;
      return p;
    }
    default:
      break;
  }
  if (shape != 0) return p;  // a 4:3 movie
  // Fitted: a wide film letterboxed in the 4:3 picture, shown across the width.
  float widest = std::clamp(g_movie_fit_max.load(), 16.0f / 9.0f, 21.0f / 9.0f);
  float aspect = std::max(std::min(widest, frame), 4.0f / 3.0f);
  float zoom = std::clamp(g_movie_fit_zoom.load(), 1.0f, 2.0f);
  p.aspect = aspect;
  p.w = 1.0f / zoom;
  p.u = (1.0f - p.w) / 2;
  p.h = (4.0f / 3.0f) / aspect / zoom;
  float bottom = g_movie_fit_bottom.load();
  p.v = bottom > 0 ? std::clamp(bottom - p.h, 0.0f, 1.0f - p.h) : (1.0f - p.h) / 2;
  return p;
}

}  // namespace gpu
