#pragma once
// The rules of a renderer's cache of decoded guest textures, whatever its API: the cache key, the
// stage's palette, when a texture must be decoded again, the shape of its host image, the bytes
// of each level, whether texture packs apply, and the hash a pack names it by. Guest headers and
// bytes are untrusted: nothing is read that is not in committed memory.

#include <array>
#include <cstdint>

#include "gpu/pack.h"
#include "gpu/state.h"
#include "gpu/texture.h"

namespace gpu {

// A stage's palette for a P8 texture: its entries copied into 1,024 bytes (zeros past the
// entries the header gives) and their hash; all zero for other textures.
struct StagePalette {
  uint32_t address = 0;  // guest virtual address of the entries, 0 = none
  std::array<uint8_t, 1024> bytes{};
  uint64_t hash = 0;
  const uint32_t* Entries() const { return address ? reinterpret_cast<const uint32_t*>(bytes.data()) : nullptr; }
};
// Reads the palette the stage names for the texture: for P8 with a palette header, 256 >> (bits
// 30-31 of its first word) entries at its data address. False when the header or the entries are
// not in committed memory (the texture then shows without a palette).
bool ReadStagePalette(uint32_t palette_header, const TextureDesc& desc, StagePalette& palette);

// The cache key: the texture's data address, and its palette's address in the high half.
inline uint64_t TextureCacheKey(const TextureDesc& desc, const StagePalette& palette) {
  return uint64_t(desc.data) | uint64_t(palette.address) << 32;
}

// Trimming the cache at the frame turn: on presents whose count is a multiple of 60, a cache of
// more than 2,048 entries drops every entry no draw has used in more than 600 presents.
constexpr size_t kTrimEntries = 2048;
constexpr uint64_t kTrimEvery = 60, kTrimAge = 600;
inline bool TextureTrimDue(uint64_t present_count, size_t entries) {
  return present_count % kTrimEvery == 0 && entries > kTrimEntries;
}
// `last_used`: the present count when a draw last used the entry.
inline bool TextureTrimmed(uint64_t last_used, uint64_t present_count) { return last_used + kTrimAge < present_count; }

// A host image made for `a` serves `b` (format, size, depth, levels, cube and pitch alike).
bool SameTextureShape(const TextureDesc& a, const TextureDesc& b);

// The hash that decides whether a cached texture is decoded again: alpha-only textures (A8 and
// LIN_A8) up to 1 MiB hashed whole, seeded by their size; others by their memory signature. False
// when the texture's bytes are not in committed memory.
bool TextureChangeHash(const TextureDesc& desc, uint64_t& hash);

// The host image of a texture: block-compressed ones whose sides are not multiples of 4 are made
// with one level and sides rounded up to 4; the others as they are.
struct HostShape {
  uint32_t width = 1, height = 1, depth = 1, levels = 1;
};
HostShape HostShapeOf(const TextureDesc& desc, const FormatInfo& format);
// One level of the host image: texel size, block rows and bytes per row (4x4 blocks for the
// block-compressed classes), and all its bytes.
struct HostLevel {
  uint32_t width = 1, height = 1, depth = 1, rows = 1, row_bytes = 4;
  uint64_t bytes = 4;
};
HostLevel HostLevelOf(const HostShape& shape, const FormatInfo& format, uint32_t level);

// The pack picture format of a host class (B8G8R8A8, BC1, BC2, BC3), 0 for depth.
pack::Format PackFormatOf(const FormatInfo& format);

// What decides whether packs apply to a texture besides the texture itself.
struct PackSources {
  bool library = false;   // the pack index has entries
  bool dump = false;      // textures.dump
  bool builtin = false;   // gpu::pack::g_builtin
  bool contents = false;  // gpu::pack::g_builtin_contents
  bool upscale = false;   // gpu::pack::g_upscale
};
PackSources CurrentPackSources(bool library, bool dump);
// Packs apply: not a cube or volume, not linear unless the contents hook is set, a pack format
// the packs take, and something that could replace or dump it.
bool PacksApply(const TextureDesc& desc, const FormatInfo& format, const PackSources& sources);
// The hash a pack names the texture by: its whole bytes seeded by format, width, height and
// levels, then the palette's 1,024 bytes for palette formats. False when the bytes are not in
// committed memory.
bool PackHash(const TextureDesc& desc, const StagePalette& palette, uint64_t& hash);

}  // namespace gpu
