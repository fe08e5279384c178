/*
 * Works out, from a texture's description and its guest bytes, what a renderer needs to cache,
 * upload and replace it. The functions keep no state of their own; those that read guest memory
 * return false if the range is not committed. HostShapeOf's result feeds HostLevelOf, which sizes
 * each level. ReadStagePalette must fill the palette before PackHash, which mixes its bytes in for
 * P8.
 */
#include "gpu/texture_cache.h"

#include <algorithm>
#include <cstring>

#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "gpu/hash.h"
#include "gpu/surfaces.h"
#include "kernel/memory.h"

namespace gpu {

namespace {
constexpr uint32_t kAlphaWhole = 1u << 20;  // alpha-only textures up to this size are hashed whole
}

bool ReadStagePalette(uint32_t header, const TextureDesc& desc, StagePalette& p) {
  // Cleared first, so a failed read leaves no address, and Entries() then gives null.
  p = StagePalette{};
  if (desc.format != fmt::P8 || !header) return true;
  uint32_t common = 0, data = 0;
  if (!guest::Read32(header, common) || !guest::Read32(header + 4, data)) return false;
  const uint32_t address = mem::VirtualFromPhysical(data);
  const uint32_t bytes = PaletteEntries(common) * 4;
  if (!guest::Committed(address, bytes)) return false;
  std::memcpy(p.bytes.data(), guest::At(address), bytes);
  p.address = address;
  // Hashes all 1,024 bytes, including the zeros past a shorter palette's entries.
  p.hash = Hash(p.bytes.data(), p.bytes.size(), kHashSeed);
  return true;
}

bool SameTextureShape(const TextureDesc& a, const TextureDesc& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.depth == b.depth &&
         a.levels == b.levels && a.cube == b.cube && a.pitch == b.pitch;
}

bool TextureChangeHash(const TextureDesc& desc, uint64_t& hash) {
  const uint32_t size = TotalSize(desc);
  if (!guest::Committed(desc.data, size)) return false;
  if ((desc.format == fmt::A8 || desc.format == fmt::LinA8) && size <= kAlphaWhole)
    hash = Hash(guest::At(desc.data), size, size);
  else
    hash = MemorySignature(desc.data, size);
  return true;
}

HostShape HostShapeOf(const TextureDesc& desc, const FormatInfo& f) {
  HostShape s{std::max(desc.width, 1u), std::max(desc.height, 1u), std::max(desc.depth, 1u), std::max(desc.levels, 1u)};
  // A 10x6 DXT1 texture with 4 levels becomes 12x8 with one level.
  if (f.compressed && (s.width % 4 || s.height % 4)) {
    s.levels = 1;
    s.width = (s.width + 3) & ~3u;
    s.height = (s.height + 3) & ~3u;
  }
  return s;
}

HostLevel HostLevelOf(const HostShape& s, const FormatInfo& f, uint32_t level) {
  HostLevel l;
  // Sides stop at 1: level 2 of an 8x2 shape is 2x1. The level must stay below 32, the width of
  // the shift.
  l.width = std::max(s.width >> level, 1u);
  l.height = std::max(s.height >> level, 1u);
  l.depth = std::max(s.depth >> level, 1u);
  if (f.compressed) {
    l.rows = (l.height + 3) / 4;
    // A partial block counts as whole: 10 texels make 3 blocks, 24 bytes in DXT1 and 48 in DXT3 or
    // DXT5.
    l.row_bytes = (l.width + 3) / 4 * (f.host_class == 1 ? 8 : 16);
  } else {
    l.rows = l.height;
    l.row_bytes = l.width * 4;
  }
  // Widened before multiplying, so a large volume does not wrap at 32 bits.
  l.bytes = uint64_t(l.depth) * l.rows * l.row_bytes;
  return l;
}

pack::Format PackFormatOf(const FormatInfo& f) {
  switch (f.host_class) {
    case 0: return pack::kBgra8;
    case 1: return pack::kBc1;
    case 2: return pack::kBc2;
    case 3: return pack::kBc3;
    default: return 0;
  }
}

PackSources CurrentPackSources(bool library, bool dump) {
  PackSources s;
  s.library = library;
  s.dump = dump;
  s.builtin = pack::g_builtin != nullptr;
  s.contents = pack::g_builtin_contents != nullptr;
  s.upscale = pack::g_upscale != nullptr;
  return s;
}

bool PacksApply(const TextureDesc& desc, const FormatInfo& f, const PackSources& s) {
  if (desc.cube || desc.depth > 1 || (desc.linear && !s.contents)) return false;
  const pack::Format pf = PackFormatOf(f);
  if (!pf || !pack::Supported(pf)) return false;
  return s.library || s.dump || s.builtin || s.contents || s.upscale;
}

bool PackHash(const TextureDesc& desc, const StagePalette& palette, uint64_t& hash) {
  const uint32_t size = TotalSize(desc);
  if (!guest::Committed(desc.data, size)) return false;
  // Format, width, height and levels start at bits 0, 8, 24 and 40. Moving a field changes the
  // hashes, so packs named by the old ones stop matching.
  const uint64_t seed = uint64_t(desc.format) | uint64_t(desc.width) << 8 | uint64_t(desc.height) << 24 |
                        uint64_t(desc.levels) << 40;
  hash = Hash(guest::At(desc.data), size, seed);
  // The texel hash seeds the palette's, so the result depends on both.
  if (desc.format == fmt::P8) hash = Hash(palette.bytes.data(), palette.bytes.size(), hash);
  return true;
}

}  // namespace gpu
