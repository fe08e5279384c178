// Records held in scene-file resources: texture packs ("TXX "), meshes ("OBX ") and skeletons,
// and the DXT1/DXT5 block codecs of their pictures.
//
// A texture pack: "TXX " at 0, "HEAD" at 8, the 256-byte total of its pictures at 16 (u16), the
// picture count N at 18 (u16), "TXHE" at 24 with the entry table's length (80 N) at 28, N entries
// of 80 bytes from 32, then "TXDA" (searched in 4-byte steps), the data area's length, and the
// area. An entry: name (8 bytes, NUL padded), four level records of 12 bytes from +8 (data offset
// from the area's start, size in 16-byte units at +4, start in 256-byte units at +8), width +56,
// height +58, format +60, level count +61, picture index +72.
#include <algorithm>
#include <array>
#include <cstring>

#include "quennet/scx_internal.h"

namespace quennet::scx {

using namespace detail;

namespace {

// Stands for no offset found, and also serves as the starting minimum when AddTextures looks for
// the lowest level offset.
constexpr uint64_t kNone = ~uint64_t{0};
constexpr uint64_t kEntry = 80, kTable = 32;

// The range is checked before the compare, so a marker cut off by the end of the data is merely
// absent.
bool Marker(const Bytes& b, uint64_t at, const char (&text)[5]) {
  return Holds(b.size(), at, 4) && std::memcmp(&b[at], text, 4) == 0;
}

// Rounds up to a multiple of 128: 1 gives 128, 128 stays 128, 129 gives 256.
uint64_t Align128(uint64_t v) { return (v + 127) & ~uint64_t{127}; }

// "TXDA" searched from the end of an entry table of `count` entries.
uint64_t FindArea(const Bytes& pack, uint64_t count) {
  // Eight bytes must fit, so the length after the marker can be read too. A hit also proves that
  // the whole entry table lies inside the pack, because the search starts behind it; FindTexture
  // relies on this.
  for (uint64_t at = kTable + kEntry * count; Holds(pack.size(), at, 8); at += 4)
    if (Marker(pack, at, "TXDA")) return at;
  return kNone;
}

// The comparison is exact and case-sensitive. A name of eight bytes fills the field and has no
// NUL, hence the bound on the scan; a longer name can match nothing.
bool NameIs(const uint8_t* entry, std::string_view name) {
  if (name.size() > 8) return false;
  size_t length = 0;
  while (length < 8 && entry[length]) ++length;
  return std::string_view(reinterpret_cast<const char*>(entry), length) == name;
}

bool Listed(const uint8_t* entry, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return NameIs(entry, n); });
}

// A pack whose markers and table length are in place, with its count and its "TXDA" offset;
// the area's stated length lies inside the data.
bool PackParts(const Bytes& pack, uint32_t& count, uint64_t& area) {
  if (pack.size() < kTable || !Marker(pack, 0, "TXX ") || !Marker(pack, 8, "HEAD") || !Marker(pack, 24, "TXHE"))
    return false;
  count = Get16(&pack[18]);
  // Ties the count to the table: 3 entries need a stated length of 240.
  if (Get32(&pack[28]) != kEntry * count) return false;
  area = FindArea(pack, count);
  // The test for kNone must come first, since the length is read at area + 4.
  return area != kNone && Holds(pack.size(), area + 8, Get32(&pack[area + 4]));
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Scales 5, 6 and 5 bits to 0..255, rounding down: a red of 31 gives 255, a red of 16 gives 4080 /
// 31 = 131.
Rgba Expand(uint16_t c) {
  return {uint8_t((c >> 11) * 255 / 31), uint8_t(((c >> 5) & 63) * 255 / 63), uint8_t((c & 31) * 255 / 31), 255};
}

// The four colours of a block; `four` picks the interpolated pair over the mid colour and
// transparent black.
std::array<Rgba, 4> Palette(uint16_t c0, uint16_t c1, bool four) {
  const Rgba a = Expand(c0), b = Expand(c1);
  std::array<Rgba, 4> p{a, b, {}, {}};
  if (four) {
    // From white to black the interpolated pair is 170 and 85, so index 2 lies nearer c0 and index
    // 3 nearer c1.
    p[2] = {uint8_t((2 * a.r + b.r) / 3), uint8_t((2 * a.g + b.g) / 3), uint8_t((2 * a.b + b.b) / 3), 255};
    p[3] = {uint8_t((a.r + 2 * b.r) / 3), uint8_t((a.g + 2 * b.g) / 3), uint8_t((a.b + 2 * b.b) / 3), 255};
  } else {
    p[2] = {uint8_t((a.r + b.r) >> 1), uint8_t((a.g + b.g) >> 1), uint8_t((a.b + b.b) >> 1), 255};
    p[3] = {0, 0, 0, 0};
  }
  return p;
}

// The 16 alpha values of a DXT5 alpha block.
std::array<uint8_t, 16> Alphas(const uint8_t* block) {
  const unsigned a0 = block[0], a1 = block[1];
  std::array<unsigned, 8> v{a0, a1};
  // The order of the two end values selects the table. With a0 = 255 and a1 = 0 there are six
  // steps between them, the first 1530 / 7 = 218. With a0 = 0 and a1 = 255 there are four, 51 to
  // 204, and the last two entries are fixed at 0 and 255.
  if (a1 < a0) {
    for (unsigned k = 6, i = 2; k >= 1; --k, ++i) v[i] = (k * a0 + (7 - k) * a1) / 7;
  } else {
    for (unsigned k = 4, i = 2; k >= 1; --k, ++i) v[i] = (k * a0 + (5 - k) * a1) / 5;
    v[6] = 0, v[7] = 255;
  }
  // The 3-bit indices cross byte borders (pixel 2 takes bits 6 to 8), so all six bytes are
  // gathered into one number first.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(v[(bits >> (3 * i)) & 7]);
  return out;
}

// A DXT5 block as a DXT1 block: opaque where the alpha is 128 or more, the rest transparent.
void BlockToDxt1(const uint8_t* in, uint8_t* out) {
  const std::array<uint8_t, 16> alpha = Alphas(in);
  uint16_t c0 = Get16(in + 8), c1 = Get16(in + 10);
  uint32_t indices = Get32(in + 12);
  const bool opaque = std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a >= 128; });
  auto exchange = [&] {
    std::swap(c0, c1);
    // Swapping the end colours mirrors the four-colour palette, so each index is flipped to keep
    // its pixel's colour.
    indices ^= 0x55555555;  // 0-1, 1-0, 2-3, 3-2
  };
  if (opaque) {
    // A DXT1 block has four colours only while c0 > c1. Equal ends cannot meet that, and index 3
    // would then turn transparent; as every palette entry is the same colour, index 0 serves all
    // pixels.
    if (c0 == c1)
      indices = 0;
    else if (c0 < c1)
      exchange();
  } else {
    // c0 <= c1 selects the mode in which index 3 is transparent.
    if (c0 > c1) exchange();
    for (int i = 0; i < 16; ++i) {
      unsigned v = (indices >> (2 * i)) & 3;
      // Index 3 is now reserved for transparent pixels. An opaque pixel that used it takes 2, the
      // midpoint, which here stands in for both interpolated colours.
      v = alpha[i] < 128 ? 3 : v == 3 ? 2 : v;
      indices = (indices & ~(3u << (2 * i))) | v << (2 * i);
    }
  }
  Put16(out, c0);
  Put16(out + 2, c1);
  Put32(out + 4, indices);
}

// Squared distance over the three colours; alpha takes no part. The largest value, 3 * 255 * 255 =
// 195075, fits easily.
unsigned Distance(const Rgba& a, const Rgba& b) {
  const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
  return unsigned(r * r + g * g + bl * bl);
}

}  // namespace

// Gives the picture's offset from the start of the pack, not of the area. The first entry with the
// name decides: if its format, size or range is unusable the search ends there. `texture` is
// written only on success.
bool FindTexture(const Bytes& pack, std::string_view name, Texture& texture) {
  if (pack.size() < 64 || !Marker(pack, 0, "TXX ")) return false;
  const uint32_t count = Get16(&pack[18]);
  const uint64_t area = FindArea(pack, count);
  if (area == kNone) return false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* e = &pack[kTable + kEntry * k];
    if (!NameIs(e, name)) continue;
    const uint64_t offset = area + 8 + Get32(e + 8);
    const uint32_t width = Get16(e + 56), height = Get16(e + 58);
    const uint8_t format = e[60];
    if ((format != kDxt1 && format != kDxt5) || !width || !height) return false;
    // Partial blocks count as whole ones: 5 by 5 pixels take 2 * 2 = 4 blocks, 32 bytes in DXT1
    // and 64 in DXT5.
    const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
    if (!Holds(pack.size(), offset, blocks * (format == kDxt1 ? 8 : 16))) return false;
    texture = {offset, width, height, format};
    return true;
  }
  return false;
}

// Rebuilds the pack with only the first level of each picture, turning the DXT5 pictures listed in
// `names` into DXT1. The result is empty on failure.
Bytes FirstPictures(const Bytes& pack, const std::vector<std::string>& names) {
  uint32_t count;
  uint64_t area_at;
  if (!PackParts(pack, count, area_at)) return {};
  const uint64_t payload = area_at + 8;
  // `out` holds everything up to the pictures and its entries are edited in place; the new area
  // grows apart and is appended last, so pointers into `out` stay valid during the loop.
  Bytes out(pack.begin(), pack.begin() + ptrdiff_t(payload)), area;
  uint64_t sum = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* e = &out[kTable + kEntry * k];
    const uint64_t from = payload + Get32(e + 8), length = 16 * uint64_t(Get16(e + 12));
    if (!Holds(pack.size(), from, length)) return {};
    Bytes picture(pack.begin() + ptrdiff_t(from), pack.begin() + ptrdiff_t(from + length));
    if (e[60] == kDxt5 && Listed(e, names)) {
      // Each 16-byte block becomes 8 bytes.
      Bytes converted(picture.size() / 2);
      for (size_t b = 0; b + 16 <= picture.size(); b += 16) BlockToDxt1(&picture[b], &converted[b / 2]);
      picture = std::move(converted);
      e[60] = kDxt1;
    }
    // An odd number of converted blocks leaves half a unit: 3 blocks make 24 bytes, padded with
    // zeros to 2 units.
    const uint64_t units = (picture.size() + 15) / 16;
    picture.resize(size_t(units * 16));
    // Padding goes in before each picture, so each offset is a multiple of 128 and the area has no
    // padding after its last picture.
    area.resize(size_t(Align128(area.size())));
    if (area.size() > UINT32_MAX) return {};
    Put32(e + 8, uint32_t(area.size()));
    Put16(e + 12, uint16_t(units));
    // The start is the total of the pictures before this one, so it is written before `sum` grows.
    Put16(e + 16, uint16_t(sum));
    e[18] = 2, e[19] = 0;
    // Clears the records of levels two to four, which no longer have data.
    std::fill(e + 20, e + 56, uint8_t{0});
    e[61] = 1, e[62] = 0;
    area.insert(area.end(), picture.begin(), picture.end());
    // Rounds up to 256-byte units: a picture of 1600 bytes counts 7. Starts and total are 16-bit
    // fields, hence the limit below.
    sum += (units * 16 + 255) / 256;
    if (sum >= 0x10000) return {};
  }
  if (area.size() > UINT32_MAX) return {};
  Put32(&out[area_at + 4], uint32_t(area.size()));
  Put16(&out[16], uint16_t(sum));
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// Appends the named pictures of `source` to `target`, with all their levels. Level offsets count
// from the area's start, so the target's own entries stay valid although the table before the area
// grows. One missing name fails the whole call with an empty result.
Bytes AddTextures(const Bytes& target, const Bytes& source, const std::vector<std::string>& names) {
  uint32_t target_count, source_count;
  uint64_t target_area, source_area;
  if (!PackParts(target, target_count, target_area) || !PackParts(source, source_count, source_area)) return {};
  const uint64_t target_payload = target_area + 8, source_payload = source_area + 8;
  // PackParts has checked this length. Bytes of the target behind its stated area are not carried
  // over.
  Bytes area(target.begin() + ptrdiff_t(target_payload),
             target.begin() + ptrdiff_t(target_payload + Get32(&target[target_area + 4])));
  uint64_t total = Get16(&target[16]);
  std::vector<std::array<uint8_t, kEntry>> added;
  for (const std::string& name : names) {
    const uint8_t* found = nullptr;
    for (uint32_t k = 0; k < source_count && !found; ++k)
      if (NameIs(&source[kTable + kEntry * k], name)) found = &source[kTable + kEntry * k];
    if (!found) return {};
    std::array<uint8_t, kEntry> e;
    std::copy(found, found + kEntry, e.begin());
    // A level count of 0 is read as 1, and one above 4 as 4, the number of records an entry has.
    const unsigned levels = std::clamp<unsigned>(e[61], 1, 4);
    // The levels are copied as one span from the lowest offset to the highest end, which keeps
    // their spacing, whatever their order.
    uint64_t lo = kNone, hi = 0, sum = 0;
    for (unsigned j = 0; j < levels; ++j) {
      const uint8_t* level = &e[8 + 12 * j];
      const uint64_t offset = Get32(level), length = 16 * uint64_t(Get16(level + 4));
      if (offset + length > UINT32_MAX) return {};
      lo = std::min(lo, offset), hi = std::max(hi, offset + length);
      sum += Align128(length);
    }
    if (!Holds(source.size(), source_payload + lo, hi - lo)) return {};
    const uint64_t at = Align128(area.size());
    if (at + (hi - lo) > UINT32_MAX) return {};
    area.resize(size_t(at));
    area.insert(area.end(), source.begin() + ptrdiff_t(source_payload + lo),
                source.begin() + ptrdiff_t(source_payload + hi));
    for (unsigned j = 0; j < levels; ++j) {
      uint8_t* level = &e[8 + 12 * j];
      // Moves the level with its span: offset 1000 in a span from 800 that lands at 5120 becomes
      // 5320.
      Put32(level, uint32_t(Get32(level) - lo + at));
      // All levels of a picture share one start, the total before this picture.
      Put16(level + 8, uint16_t(total));
    }
    // Taken before the entry is added: the second picture added to a pack of 10 gets index 11.
    Put16(&e[72], uint16_t(target_count + added.size()));
    added.push_back(e);
    // `sum` is a multiple of 128, so adding 128 rounds up: 640 bytes count 3 units.
    total += (sum + 128) / 256;
    if (total > 0xFFFF || target_count + added.size() > 0xFFFF) return {};
  }

  const uint64_t table_end = kTable + kEntry * target_count;
  Bytes out(target.begin(), target.begin() + ptrdiff_t(table_end));
  for (const auto& e : added) out.insert(out.end(), e.begin(), e.end());
  // The new entries go between the old table and the bytes leading to the area. The marker moves
  // by 80 bytes per entry, a multiple of 4, so FindArea's steps still meet it.
  out.insert(out.end(), target.begin() + ptrdiff_t(table_end), target.begin() + ptrdiff_t(target_payload));
  const uint64_t count = target_count + added.size(), moved_area = target_area + kEntry * added.size();
  Put16(&out[16], uint16_t(total));
  Put16(&out[18], uint16_t(count));
  Put32(&out[28], uint32_t(kEntry * count));
  Put32(&out[moved_area + 4], uint32_t(area.size()));
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// Collects the offset of each 20-byte vertex, counted from the start of the mesh. `offsets` is
// emptied first and filled only when all parts pass.
bool Vertices(const Bytes& mesh, std::vector<uint64_t>& offsets) {
  constexpr uint64_t kSkin = 784;
  offsets.clear();
  if (mesh.size() < 848 || !Marker(mesh, 0, "OBX ") || !Marker(mesh, kSkin, "PCsk")) return false;
  const uint32_t parts = Get32(&mesh[808]);
  if (parts < 1 || parts > 16) return false;
  std::vector<uint64_t> found;
  for (uint32_t k = 0; k < parts; ++k) {
    // Sixteen part offsets reach to byte 876, past the 848 checked above, so each slot needs its
    // own check.
    if (!Holds(mesh.size(), 812 + 4 * k, 4)) return false;
    const uint64_t part = kSkin + Get32(&mesh[812 + 4 * k]);
    if (!Holds(mesh.size(), part, 28) || Get32(&mesh[part + 24]) != 20) return false;
    const uint64_t count = Get32(&mesh[part + 16]), first = kSkin + Get32(&mesh[part + 20]);
    // The count is 64 bits wide, so the product cannot wrap. Checking it before the loop also
    // keeps a false count from filling memory.
    if (!Holds(mesh.size(), first, count * 20)) return false;
    for (uint64_t v = 0; v < count; ++v) found.push_back(first + 20 * v);
  }
  offsets = std::move(found);
  return true;
}

// Finds the bones without a header, as the longest chain of 20-byte records that fit a fixed
// pattern, starting at any byte. No match gives an empty list.
std::vector<Bone> Bones(const Bytes& skeleton) {
  const size_t size = skeleton.size();
  if (size < 20) return {};
  // run[o]: the candidates from o on in 20-byte steps.
  std::vector<uint32_t> run(size + 1, 0);
  // Goes from the last possible start down, so run[o + 20] is already known. The table has size +
  // 1 entries, and those past the last start stay 0 and end each chain.
  for (size_t o = size - 20 + 1; o-- > 0;) {
    const uint8_t* p = &skeleton[o];
    const bool candidate = Get32(p + 8) == 0 && p[16] == 0 && p[17] == 0 && p[18] == 0 && p[19] == 0xE2;
    run[o] = candidate ? run[o + 20] + 1 : 0;
  }
  size_t best = 0, best_at = 0;
  for (size_t o = 0; o + 20 <= size; ++o) {
    // Skips offsets inside a chain already counted from its first record. Of equally long chains
    // the earliest wins.
    if (run[o] == 0 || (o >= 20 && run[o - 20] != 0)) continue;
    if (run[o] > best) best = run[o], best_at = o;
  }
  std::vector<Bone> bones;
  for (size_t i = 0; i < best; ++i) {
    const uint8_t* p = &skeleton[best_at + 20 * i];
    // The parent-side number at +12 is big-endian: bytes 0, 0, 1, 2 give 258.
    bones.push_back({Get64(p), int32_t(uint32_t(p[12]) << 24 | uint32_t(p[13]) << 16 | uint32_t(p[14]) << 8 | p[15])});
  }
  return bones;
}

// Returns RGBA pixels, four bytes each, row by row. Any format but kDxt5 is read as DXT1; too few
// blocks or a zero side give an empty result.
Bytes DecodeDxt(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t format) {
  if (!width || !height) return {};
  const uint64_t across = (uint64_t(width) + 3) / 4, down = (uint64_t(height) + 3) / 4;
  const uint64_t block = format == kDxt5 ? 16 : 8;
  if (across * down * block > blocks.size()) return {};
  Bytes out(size_t(uint64_t(width) * height * 4));
  const uint8_t* b = blocks.data();
  for (uint64_t by = 0; by < down; ++by) {
    for (uint64_t bx = 0; bx < across; ++bx, b += block) {
      const uint8_t* colour = format == kDxt5 ? b + 8 : b;
      const uint16_t c0 = Get16(colour), c1 = Get16(colour + 2);
      // The order of the end colours selects the mode only in DXT1; the colour half of a DXT5
      // block has four colours in either order.
      const std::array<Rgba, 4> palette = Palette(c0, c1, format == kDxt5 || c0 > c1);
      const uint32_t indices = Get32(colour + 4);
      std::array<uint8_t, 16> alpha{};
      if (format == kDxt5) alpha = Alphas(b);
      for (unsigned i = 0; i < 16; ++i) {
        const uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Drops pixels that pad the edge blocks: at width 5 the second block supplies only column
        // 4.
        if (x >= width || y >= height) continue;
        Rgba c = palette[(indices >> (2 * i)) & 3];
        if (format == kDxt5) c.a = alpha[i];
        uint8_t* o = &out[size_t((y * width + x) * 4)];
        o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a;
      }
    }
  }
  return out;
}

// Takes RGBA pixels and returns one 64-bit value per block, row by row. The end colours are the
// corners of the box around the block's opaque colours.
std::vector<uint64_t> EncodeDxt1(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
  if (!width || !height || uint64_t(width) * height * 4 > pixels.size()) return {};
  const uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
  std::vector<uint64_t> out;
  out.reserve(size_t(across) * down);
  for (uint32_t by = 0; by < down; ++by) {
    for (uint32_t bx = 0; bx < across; ++bx) {
      std::array<Rgba, 16> block;
      bool transparent = false, any = false;
      Rgba lo{255, 255, 255, 255}, hi{0, 0, 0, 255};
      for (unsigned i = 0; i < 16; ++i) {
        // Edge blocks repeat the last column and row: at width 5 the second block reads column 4
        // four times.
        const uint64_t x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
        const uint8_t* p = &pixels[size_t((y * width + x) * 4)];
        block[i] = {p[0], p[1], p[2], p[3]};
        // Transparent pixels stay out of the box, so their hidden colour cannot shift the end
        // colours.
        if (p[3] < 128) {
          transparent = true;
          continue;
        }
        any = true;
        lo = {std::min(lo.r, p[0]), std::min(lo.g, p[1]), std::min(lo.b, p[2]), 255};
        hi = {std::max(hi.r, p[0]), std::max(hi.g, p[1]), std::max(hi.b, p[2]), 255};
      }
      if (!any) lo = hi = {0, 0, 0, 255};
      // Rounds to the nearest step: a red of 131 gives (4061 + 127) / 255 = 16, which Expand turns
      // back into 131.
      auto quantise = [](const Rgba& c) {
        return uint16_t((c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 | (c.b * 31 + 127) / 255);
      };
      uint16_t c0 = quantise(hi), c1 = quantise(lo);
      // No channel of `hi` is below that of `lo`, so c0 >= c1 here, and the swap gives the order
      // that makes index 3 transparent.
      if (transparent) std::swap(c0, c1);
      const bool four = c0 > c1;
      const std::array<Rgba, 4> palette = Palette(c0, c1, four);
      uint32_t indices = 0;
      for (unsigned i = 0; i < 16; ++i) {
        unsigned index = 3;
        if (four || block[i].a >= 128) {
          unsigned nearest = ~0u;
          // Without four colours index 3 is left out of the search, so an opaque pixel in a block
          // of one flat colour cannot become transparent. Ties go to the lower index.
          for (unsigned k = 0; k < (four ? 4u : 3u); ++k) {
            unsigned d = Distance(block[i], palette[k]);
            if (d < nearest) nearest = d, index = k;
          }
        }
        indices |= index << (2 * i);
      }
      out.push_back(uint64_t(c0) | uint64_t(c1) << 16 | uint64_t(indices) << 32);
    }
  }
  return out;
}

}  // namespace quennet::scx
