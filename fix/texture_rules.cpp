/*
 * Identifies textures by a 64-bit hash and keeps the records that tie them to replacement
 * pictures. TextureLayoutOf comes first, since its rows and row bytes drive both TextureHash and
 * DecodeToRgba. File names carry the hash as 16 hex digits; the parsed entries go through
 * SortReplacements before FindReplacement can search them. For a DDS file, ReadDdsHeader must
 * succeed before DdsLevelsInFile counts the levels present. TextureTable and ReplacementCache only
 * store pointers: they release nothing themselves, and hand back what the caller has to deal with.
 */
#include "texture_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;

// Copied with memcpy because p may be unaligned; the bytes are taken in the machine's own order,
// little-endian on x86.
uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes compare as unsigned, so those above 127 sort after ASCII, and only A to Z are folded. A
// string that is a prefix of the other sorts first.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Lower(a[i])), y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Channel expansions of the 16-bit formats, truncated as the dumps take them.
uint8_t From5(uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); }
uint8_t From6(uint32_t v) { return static_cast<uint8_t>(v * 255 / 63); }

// For example, 0x8410 holds 16, 32 and 16, which become 131, 129 and 131.
void Colour565(uint16_t c, uint8_t out[3]) { out[0] = From5(c >> 11), out[1] = From6(c >> 5 & 63), out[2] = From5(c & 31); }

// One 4 x 4 block of colour (8 bytes) into `texels` (RGBA, 16 of them); `threeColour` allows the
// mode with transparent black (DXT1 only).
void DecodeColourBlock(const uint8_t* block, bool threeColour, uint8_t texels[16][4]) {
  uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  uint8_t palette[4][4];
  Colour565(c0, palette[0]);
  Colour565(c1, palette[1]);
  palette[0][3] = palette[1][3] = 255;
  for (int i = 0; i < 3; ++i) {
    // The order of the two stored colours selects the mode; equal ones count as three-colour in
    // DXT1. With 255 and 0 in a channel, four-colour mode adds 170 and 85, three-colour mode adds
    // 127 and the black entry.
    if (c0 > c1 || !threeColour) {
      palette[2][i] = static_cast<uint8_t>((2 * palette[0][i] + palette[1][i]) / 3);
      palette[3][i] = static_cast<uint8_t>((palette[0][i] + 2 * palette[1][i]) / 3);
    } else {
      palette[2][i] = static_cast<uint8_t>((palette[0][i] + palette[1][i]) / 2);
      palette[3][i] = 0;
    }
  }
  palette[2][3] = 255;
  palette[3][3] = (c0 > c1 || !threeColour) ? 255 : 0;
  uint32_t indices = Read32(block + 4);
  // Two bits per texel, lowest first, row by row. The copy includes the palette's alpha, so
  // separate alpha has to be written after this function has run.
  for (int t = 0; t < 16; ++t) std::memcpy(texels[t], palette[indices >> (2 * t) & 3], 4);
}

// Replaces only the fourth byte of each texel. With 255 before 0 there are six steps between them,
// the first 218; with 0 before 255 only four, the first 51, and the last two entries are fixed at
// 0 and 255.
void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[16][4]) {
  uint32_t a0 = block[0], a1 = block[1];
  uint8_t alpha[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) alpha[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
  } else {
    for (int i = 1; i < 5; ++i) alpha[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
    alpha[6] = 0, alpha[7] = 255;
  }
  // The six index bytes form one 48-bit number, three bits per texel; texel 15 uses bits 45 to 47.
  // Gathering them singly keeps the read inside the 8-byte block.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int t = 0; t < 16; ++t) texels[t][3] = alpha[bits >> (3 * t) & 7];
}

}  // namespace

bool TextureLayoutOf(uint32_t format, uint32_t width, uint32_t height, TextureLayout* out) {
  TextureLayout l;
  switch (format) {
    case 20: l.unitBytes = 3; break;                      // R8G8B8
    case 21: case 22: l.unitBytes = 4; break;             // A8R8G8B8, X8R8G8B8
    case 23: case 24: case 25: case 26: case 30: case 51:  // R5G6B5 ... A8L8
      l.unitBytes = 2;
      break;
    case 28: case 50: l.unitBytes = 1; break;             // A8, L8
    default:
      // The last character of a FourCC is its top byte, so the range test lets its digit run from
      // 2 to 5 while the mask holds the other three at DXT.
      if (format == kFormatDxt1) {
        l.block = true, l.unitBytes = 8;
      } else if (format >= FourCC('D', 'X', 'T', '2') && format <= kFormatDxt5 && (format & 0x00FFFFFF) == (kFormatDxt1 & 0x00FFFFFF)) {
        l.block = true, l.unitBytes = 16;
      } else {
        return false;
      }
  }
  // Partial blocks count as whole ones: a 5 x 6 DXT1 texture has 2 rows of 2 blocks, 16 bytes
  // each.
  l.rows = l.block ? (height + 3) / 4 : height;
  l.rowBytes = l.unitBytes * (l.block ? (width + 3) / 4 : width);
  *out = l;
  return true;
}

// Only rowBytes of each row are read, so padding up to the pitch cannot change the result. The
// constants, the order of the fields and the step sizes all shape the value, and file names store
// it: changing any of them leaves existing names unmatched.
uint64_t TextureHash(uint32_t width, uint32_t height, uint32_t format, const uint8_t* bits, size_t pitch,
                     const TextureLayout& layout) {
  uint64_t h = kHashStart ^ width;
  h *= kHashPrime;
  h ^= height;
  h *= kHashPrime;
  h ^= format;
  h *= kHashPrime;
  for (uint32_t r = 0; r < layout.rows; ++r) {
    const uint8_t* row = bits + r * pitch;
    uint32_t i = 0;
    // Eight bytes at a time, then the rest singly: a 12-byte row takes one wide step and four
    // single ones. Each row starts afresh, so no step spans two rows.
    for (; i + 8 <= layout.rowBytes; i += 8) {
      uint64_t v;
      std::memcpy(&v, row + i, 8);
      h ^= v;
      h *= kHashPrime;
      // Multiplication carries differences only towards higher bits; this folds the high bits back
      // into the low ones.
      h ^= h >> 29;
    }
    for (; i < layout.rowBytes; ++i) {
      h ^= row[i];
      h *= kHashPrime;
    }
  }
  return h;
}

bool DecodeToRgba(uint32_t format, uint32_t width, uint32_t height, const uint8_t* bits, size_t pitch,
                  std::vector<uint8_t>* rgba) {
  TextureLayout layout;
  if (!TextureLayoutOf(format, width, height, &layout)) return false;
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  if (layout.block) {
    for (uint32_t by = 0; by < layout.rows; ++by)
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        // For block formats the pitch spans a row of blocks, not a row of pixels.
        const uint8_t* block = bits + by * pitch + bx * layout.unitBytes;
        uint8_t texels[16][4];
        if (format == kFormatDxt1) {
          DecodeColourBlock(block, true, texels);
        } else {
          // In the 16-byte formats alpha fills the first 8 bytes and colour the second. Colour
          // goes first here because it also sets alpha to 255, which the code below then
          // overwrites.
          DecodeColourBlock(block + 8, false, texels);
          if (format == FourCC('D', 'X', 'T', '2') || format == kFormatDxt3) {
            // Four bits per texel, low half first, scaled so that 15 becomes 255: a byte 0xA3
            // gives 51, then 170.
            for (int t = 0; t < 16; ++t) texels[t][3] = static_cast<uint8_t>((block[t / 2] >> (4 * (t & 1)) & 15) * 17);
          } else {
            DecodeInterpolatedAlpha(block, texels);
          }
        }
        for (int t = 0; t < 16; ++t) {
          uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
          // Blocks at the right and bottom edges may reach past the picture; at width 5 the second
          // block contributes only its first column.
          if (x < width && y < height) std::memcpy(&(*rgba)[(static_cast<size_t>(y) * width + x) * 4], texels[t], 4);
        }
      }
    return true;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + y * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* out = &(*rgba)[(static_cast<size_t>(y) * width + x) * 4];
      const uint8_t* p = row + x * layout.unitBytes;
      uint32_t v = layout.unitBytes == 2 ? Read16(p) : 0;
      switch (format) {
        case 20: case 21: case 22:  // B, G, R (, A) in memory
          out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = format == 21 ? p[3] : 255;
          break;
        case 23: out[0] = From5(v >> 11), out[1] = From6(v >> 5 & 63), out[2] = From5(v & 31), out[3] = 255; break;
        case 24:
        case 25:
          out[0] = From5(v >> 10 & 31), out[1] = From5(v >> 5 & 31), out[2] = From5(v & 31);
          // Format 24 ignores the top bit and is opaque; in 25 that bit alone makes a pixel opaque
          // or transparent.
          out[3] = format == 24 || (v & 0x8000) ? 255 : 0;
          break;
        case 26:
        case 30:
          out[0] = static_cast<uint8_t>((v >> 8 & 15) * 17), out[1] = static_cast<uint8_t>((v >> 4 & 15) * 17);
          out[2] = static_cast<uint8_t>((v & 15) * 17), out[3] = format == 26 ? static_cast<uint8_t>((v >> 12) * 17) : 255;
          break;
        // An alpha-only texture has no colour, so it is written as white.
        case 28: out[0] = out[1] = out[2] = 255, out[3] = p[0]; break;
        case 50: out[0] = out[1] = out[2] = p[0], out[3] = 255; break;
        case 51: out[0] = out[1] = out[2] = p[0], out[3] = p[1]; break;
        // Every format TextureLayoutOf accepts has a case above; one added there needs a case here
        // too, or decoding fails with rgba already resized.
        default: return false;
      }
    }
  }
  return true;
}

// Only the last 20 characters count, so any prefix will do: "64x32_00000000000000ff.PNG" gives
// hash 255 and dds false. The outputs are written only on success.
bool ParseReplacementName(const std::string& name, uint64_t* hash, bool* dds) {
  size_t n = name.size();
  // Also keeps the unsigned n - 20 below from wrapping round.
  if (n < 20) return false;
  std::string ext;
  for (size_t i = n - 4; i < n; ++i) ext += Lower(name[i]);
  if (ext != ".dds" && ext != ".png") return false;
  uint64_t h = 0;
  for (size_t i = n - 20; i < n - 4; ++i) {
    int d = HexDigit(name[i]);
    if (d < 0) return false;
    h = h << 4 | static_cast<uint64_t>(d);
  }
  *hash = h;
  *dds = ext == ".dds";
  return true;
}

std::string ReplacementBaseName(uint32_t width, uint32_t height, uint64_t hash) {
  char text[64];
  // Padding with zeros to 16 digits is what ParseReplacementName relies on. The longest result is
  // 38 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%ux%u_%016llx", width, height, static_cast<unsigned long long>(hash));
  return text;
}

void SortReplacements(std::vector<Replacement>* list) {
  std::stable_sort(list->begin(), list->end(), [](const Replacement& a, const Replacement& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return CompareIgnoringCase(a.path, b.path) < 0;
  });
  // Equal hashes are now neighbours, so comparing with the last kept entry is enough. The first
  // path in order wins; its .png and .dds entries become one with both flags set.
  std::vector<Replacement> merged;
  for (const Replacement& r : *list) {
    if (!merged.empty() && merged.back().hash == r.hash) {
      if (CompareIgnoringCase(merged.back().path, r.path) == 0) {
        merged.back().png = merged.back().png || r.png;
        merged.back().dds = merged.back().dds || r.dds;
      }
      continue;
    }
    merged.push_back(r);
  }
  *list = std::move(merged);
}

// The binary search needs the list as SortReplacements leaves it. The pointer leads into the list
// and lasts only until the list changes.
const Replacement* FindReplacement(const std::vector<Replacement>& list, uint64_t hash) {
  auto it = std::lower_bound(list.begin(), list.end(), hash,
                             [](const Replacement& r, uint64_t h) { return r.hash < h; });
  return it != list.end() && it->hash == hash ? &*it : nullptr;
}

DdsHeader ReadDdsHeader(const uint8_t* file, size_t size) {
  DdsHeader h;
  const char* unsupported = "unsupported format (use DXT1, DXT3, DXT5 or A8R8G8B8)";
  // The size is tested first, so every later read stays within the 128 bytes: 4 of signature and
  // 124 of header.
  if (size < kDdsHeaderBytes || std::memcmp(file, "DDS ", 4) != 0 || Read32(file + 4) != 124) {
    h.failure = "not a DDS file";
    return h;
  }
  const uint32_t flags = Read32(file + 8), height = Read32(file + 12), width = Read32(file + 16);
  const uint32_t mips = Read32(file + 28), pfFlags = Read32(file + 80), fourCC = Read32(file + 84);
  const uint32_t bits = Read32(file + 88), caps2 = Read32(file + 112);
  if (caps2 & 0x200) {
    h.failure = "cube maps are not used";
    return h;
  }
  if (pfFlags & 4) {
    if (fourCC != kFormatDxt1 && fourCC != kFormatDxt3 && fourCC != kFormatDxt5) {
      h.failure = unsupported;
      return h;
    }
    h.format = fourCC;
  } else {
    // The masks must match exactly, which means B, G, R, A in memory; other 32-bit orders are
    // turned down.
    bool rgba = (pfFlags & 0x40) && (pfFlags & 1) && bits == 32 && Read32(file + 92) == 0x00FF0000 &&
                Read32(file + 96) == 0x0000FF00 && Read32(file + 100) == 0x000000FF && Read32(file + 104) == 0xFF000000;
    if (!rgba) {
      h.failure = unsupported;
      return h;
    }
    h.format = kFormatA8R8G8B8;
  }
  // Checked before any size is used, which bounds the mip chain and the byte counts worked out
  // from it.
  if (width < 1 || width > kLargestPicture || height < 1 || height > kLargestPicture) {
    h.failure = "bad size";
    return h;
  }
  if (h.format != kFormatA8R8G8B8 && (width % 4 || height % 4)) {
    h.failure = "DXT size must be a multiple of 4";
    return h;
  }
  h.width = width, h.height = height;
  // The count is used only when its flag is set, and 0 means 1. A 256 x 64 picture asking for 20
  // levels is held to 9.
  h.levels = (flags & 0x20000) && mips ? mips : 1;
  h.levels = std::min(h.levels, FullMipChain(width, height));
  return h;
}

uint64_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height) {
  if (format == kFormatA8R8G8B8) return 4ull * width * height;
  // Small levels still take a whole block: 2 x 2 needs 8 bytes in DXT1 and 16 in DXT5.
  uint64_t blocks = static_cast<uint64_t>(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4);
  return blocks * (format == kFormatDxt1 ? 8 : 16);
}

uint32_t DdsLevelsInFile(const DdsHeader& header, size_t fileSize) {
  uint64_t at = kDdsHeaderBytes;
  uint32_t w = header.width, h = header.height, levels = 0;
  for (; levels < header.levels; ++levels) {
    at += DdsLevelBytes(header.format, w, h);
    // Stops at the first level that does not fit. An 8 x 8 DXT1 file of 168 bytes holds two: they
    // end at 160 and 168, and the third would end at 176.
    if (at > fileSize) break;
    w = std::max(1u, w / 2), h = std::max(1u, h / 2);
  }
  return levels;
}

uint32_t FullMipChain(uint32_t width, uint32_t height) {
  uint32_t largest = std::max(width, height), levels = 1;
  while (largest > 1) largest >>= 1, ++levels;
  return levels;
}

// Both sizes must be at least 1, since the clamp subtracts 1 from them. It takes effect only where
// a size is 1; with an odd size above that, the last row or column is not sampled, so width 5
// makes 2 pixels from columns 0 to 3.
std::vector<uint8_t> HalfLevel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t* halfWidth,
                               uint32_t* halfHeight) {
  uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  auto at = [&](uint32_t x, uint32_t y) {
    return &rgba[(static_cast<size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)) * 4];
  };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t *a = at(2 * x, 2 * y), *b = at(2 * x + 1, 2 * y), *c = at(2 * x, 2 * y + 1), *d = at(2 * x + 1, 2 * y + 1);
      uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
      // Adding 2 before the shift rounds halves up: 1, 1, 0, 0 gives 1.
      for (int i = 0; i < 4; ++i) o[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i] + 2) >> 2);
    }
  *halfWidth = w, *halfHeight = h;
  return out;
}

uint32_t TextureTable::Home(uintptr_t texture) {
  // The shift by 17 leaves 15 bits, exactly the range of kSlots; the two must change together.
  return (static_cast<uint32_t>(texture >> 4) * 0x9E3779B1u) >> 17;
}

TextureRecord* TextureTable::Find(uintptr_t texture) {
  if (!texture) return nullptr;
  for (uint32_t i = 0, slot = Home(texture); i < kSlots; ++i, slot = (slot + 1) % kSlots) {
    TextureRecord& r = slots_[slot];
    if (r.texture == texture) return &r;
    // An empty slot ends the search, which is right only because Remove closes the gaps it makes.
    if (!r.texture) return nullptr;
  }
  return nullptr;
}

TextureRecord* TextureTable::Add(uintptr_t texture) {
  // Stopping at about three quarters full leaves empty slots, which end the probes here and the
  // loop in Remove. Address 0 is refused because it marks a free slot.
  if (!texture || used_ > kAddedWhileAtMost) return nullptr;
  for (uint32_t i = 0, slot = Home(texture); i < kSlots; ++i, slot = (slot + 1) % kSlots) {
    TextureRecord& r = slots_[slot];
    if (r.texture == texture) return &r;
    if (!r.texture) {
      r = TextureRecord();
      r.texture = texture;
      ++used_;
      return &r;
    }
  }
  return nullptr;
}

// May move other records, so pointers obtained earlier from Find or Add must not be used
// afterwards.
bool TextureTable::Remove(uintptr_t texture, TextureRecord* removed) {
  TextureRecord* r = Find(texture);
  if (!r) return false;
  *removed = *r;
  uint32_t hole = static_cast<uint32_t>(r - slots_.data());
  *r = TextureRecord();
  --used_;
  // Records of the same run after the hole move back when the hole lies between their home
  // slot and where they are, so that each stays reachable from its home.
  for (uint32_t next = (hole + 1) % kSlots; slots_[next].texture; next = (next + 1) % kSlots) {
    uint32_t home = Home(slots_[next].texture);
    // With the hole at 5, a record in slot 7 stays if its home is 6 but moves if its home is 5.
    // The second form covers runs that wrap past the last slot: hole 32766, record in slot 1, home
    // 0 stays.
    bool reachable = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (reachable) continue;
    slots_[hole] = slots_[next];
    slots_[next] = TextureRecord();
    hole = next;
  }
  return true;
}

// The caller must release every pointer returned, which may include the one just passed in. Hashes
// are not checked for duplicates.
std::vector<void*> ReplacementCache::Insert(uint64_t hash, void* texture, uint64_t size) {
  std::vector<void*> release;
  if (size > kLargest) {
    release.push_back(texture);
    return release;
  }
  // Ends with room for the new entry, since kLargest is below kBytes. With 90 MiB held and 10 MiB
  // arriving, the oldest go until at most 86 MiB remain.
  while (!entries_.empty() && (entries_.size() >= kEntries || bytes_ + size > kBytes)) {
    size_t oldest = 0;
    for (size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].stamp < entries_[oldest].stamp) oldest = i;
    release.push_back(entries_[oldest].texture);
    bytes_ -= entries_[oldest].size;
    // The last entry fills the gap, so position says nothing about age; only the stamp does.
    entries_[oldest] = entries_.back();
    entries_.pop_back();
  }
  entries_.push_back({hash, texture, size, ++stamp_});
  bytes_ += size;
  return release;
}

// The entry leaves the cache with its bytes, so the caller now holds the texture and a later Clear
// won't return it again.
void* ReplacementCache::Take(uint64_t hash) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].hash != hash) continue;
    void* texture = entries_[i].texture;
    bytes_ -= entries_[i].size;
    entries_[i] = entries_.back();
    entries_.pop_back();
    return texture;
  }
  return nullptr;
}

// Empties the cache and leaves the releasing to the caller; the stamp counter runs on.
std::vector<void*> ReplacementCache::Clear() {
  std::vector<void*> all;
  for (const Entry& e : entries_) all.push_back(e.texture);
  entries_.clear();
  bytes_ = 0;
  return all;
}
